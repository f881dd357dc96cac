#pragma once

#include "session/Account.h"
#include "session/SecurityMode.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TMessageList;
struct TCertificateInfo;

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
    // Rows deleted in this connection can be taken back.
    bool UndeleteEnabled() const { return UndeleteOn; }
    void SetDeleteEnabled(bool enabled);
    void SetReadEnabled(bool enabled);
    void SetApplyEnabled(bool enabled);
    void SetUndeleteEnabled(bool enabled);

    // Account fields and the header choice, as the user left them.
    const std::string &FieldText(TAccountField field) const;
    void SetFieldText(TAccountField field, const std::string &text);
    bool HeadersWanted() const { return Headers; }
    void SetHeadersWanted(bool wanted) { Headers = wanted; }
    TSecurity Security() const { return FSecurity; }
    void SetSecurity(TSecurity security) { FSecurity = security; }
    // The provider preset chosen ("" for none), and whether it signs in
    // through OAuth2.
    const std::string &Provider() const { return FProvider; }
    bool ProviderWantsOAuth2() const { return WantsOAuth2; }
    void SetProvider(const std::string &id, bool wantsOAuth2)
    {
        FProvider = id;
        WantsOAuth2 = wantsOAuth2;
    }
    TLoginMethod Login() const { return FLogin; }
    void SetLogin(TLoginMethod login) { FLogin = login; }

    // Certificates the user chose to trust, by "host:port": their SHA-256
    // fingerprints. The main window reads and writes them with the settings.
    const std::map<std::string, std::string> &PinnedCertificates() const { return Pins; }
    std::string PinnedCertificate(const std::string &hostPort) const;
    void PinCertificate(const std::string &hostPort, const std::string &sha256) { Pins[hostPort] = sha256; }

    // Whether the connection is encrypted, and how ("TLS 1.3, ...").
    bool Encrypted() const { return !Encryption.empty(); }
    const std::string &EncryptionText() const { return Encryption; }
    void SetEncryption(const std::string &description);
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
    // Offers to save message caption, of size bytes, more than the room a
    // viewer holds, to a file: the path chosen (UTF-8), or empty to read
    // what a viewer holds of it. The default reads it.
    std::function<std::string(const std::string &caption, int32_t size, size_t room)> ChooseMessageFile =
        [](const std::string &, int32_t, size_t) { return std::string(); };
    // Asks whether Apply is to commit what question says; true for "Apply".
    std::function<bool(const std::string &question)> ConfirmApply = [](const std::string &) { return true; };
    // Asks whether to trust a certificate that failed verification for
    // hostPort; changed says that another one was trusted for it before.
    // True for "Trust this certificate"; the default refuses.
    std::function<bool(const TCertificateInfo &certificate, const std::string &hostPort, bool changed)>
        ConfirmCertificate = [](const TCertificateInfo &, const std::string &, bool) { return false; };

signals:
    void statusChanged();
    void logLineAdded(const std::string &line);
    void progressChanged();
    void buttonsChanged();
    void focusRequested(TAccountField field);
    void busyChanged(bool busy);
    void lightFlashed(TActivityLight light, uint32_t rgb);
    void uncaughtError(const std::string &message);
    void encryptionChanged();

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
    bool UndeleteOn = false;
    std::string Fields[3];
    bool Headers = true;
    TSecurity FSecurity = secTls;
    std::string FProvider;
    bool WantsOAuth2 = false;
    TLoginMethod FLogin = TLoginMethod::Automatic;
    std::map<std::string, std::string> Pins;
    std::string Encryption;
    bool BusyCursor = false;
};
