#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// The system's zone for one test: TZ set, and put back after.
class TZoneFor
{
public:
    explicit TZoneFor(const char *zone) : Had(qEnvironmentVariableIsSet("TZ")), Old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TZoneFor()
    {
        if (Had)
            qputenv("TZ", Old);
        else
            qunsetenv("TZ");
        tzset();
    }
    TZoneFor(const TZoneFor &) = delete;
    TZoneFor &operator=(const TZoneFor &) = delete;

private:
    bool Had;
    QByteArray Old;
};
