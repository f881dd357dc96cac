#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class TMessageList;

enum TAccountField { afUser, afPass, afServer };
enum TActivityLight { alRead, alWrite, alTimeout };

// What the session shows and what it reads of the user's input: the status
// line and its log, the progress display, the command buttons, the account
// fields and the "&Get Headers" choice. It keeps their state so that the
// dialogue can be tested without a window; the main window mirrors it
// through the signals.
class TSessionView : public QObject
{
    Q_OBJECT

public:
    struct TProgress
    {
        int32_t Max = 100;
        int32_t Position = 0;
        bool Visible = false;
        std::string ToolTip;
    };

    struct TConnectButton
    {
        std::string Caption = "&Connect";
        bool IsDefault = true;
        bool Enabled = false;
    };

    explicit TSessionView(TMessageList &messages, QObject *parent = nullptr);

    void ShowStatus(const std::string &text);
    void ShowError(const std::string &text);
    void LogLine(const std::string &text);
    void ShowMessageCount();
    void ProgressStart(int32_t max);
    void ProgressStep();
    void ProgressStepBy(int32_t delta);
    void ProgressHide();
    void UpdateConnectButton();

    const std::string &StatusText() const { return Status; }
    // The newest MaxLogLines lines; older ones are dropped, so a server
    // that floods the log cannot make it grow without limit.
    const std::deque<std::string> &Log() const { return LogLines; }
    static constexpr size_t MaxLogLines = 10000;
    const TProgress &Progress() const { return ProgressState; }
    TMessageList &Messages() { return MessageList; }

    // Command buttons.
    const TConnectButton &ConnectButton() const { return ConnButton; }
    void SetConnectButton(const std::string &caption, bool isDefault);
    void SetConnectEnabled(bool enabled);
    bool DeleteEnabled() const { return DeleteOn; }
    bool ReadEnabled() const { return ReadOn; }
    bool ApplyEnabled() const { return ApplyOn; }
    void SetDeleteEnabled(bool enabled);
    void SetReadEnabled(bool enabled);
    void SetApplyEnabled(bool enabled);

    // Account fields and the header choice, as the user left them.
    const std::string &FieldText(TAccountField field) const;
    void SetFieldText(TAccountField field, const std::string &text);
    bool HeadersWanted() const { return Headers; }
    void SetHeadersWanted(bool wanted) { Headers = wanted; }
    void FocusField(TAccountField field) { emit focusRequested(field); }

    // The busy cursor of a wait, and the activity lights.
    bool Busy() const { return BusyCursor; }
    void SetBusy(bool busy);
    void Flash(TActivityLight light, uint32_t rgb = 0);

    // An error that would otherwise leave an event handler; the main
    // window shows it in a message box and the program goes on.
    void ReportUncaughtError(const std::string &message) { emit uncaughtError(message); }

    // Asks whether to disconnect with deletions unapplied; true for OK.
    // The main window installs the modal question; tests answer directly.
    std::function<bool()> ConfirmDisconnect = [] { return true; };

signals:
    void statusChanged();
    void logLineAdded(const std::string &line);
    void progressChanged();
    void buttonsChanged();
    void focusRequested(TAccountField field);
    void busyChanged(bool busy);
    void lightFlashed(TActivityLight light, uint32_t rgb);
    void uncaughtError(const std::string &message);

private:
    void SetToolTipFromPosition();

    TMessageList &MessageList;
    std::string Status;
    std::deque<std::string> LogLines;
    TProgress ProgressState;
    TConnectButton ConnButton;
    bool DeleteOn = false;
    bool ReadOn = false;
    bool ApplyOn = false;
    std::string Fields[3];
    bool Headers = true;
    bool BusyCursor = false;
};
