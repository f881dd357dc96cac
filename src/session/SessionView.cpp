#include "session/SessionView.h"

#include <algorithm>

#include "decode/Exception.h"
#include "decode/TextUtils.h"
#include "session/MessageList.h"

TSessionView::TSessionView(TMessageList &messages, QObject *parent) : QObject(parent), MessageList(messages) {}

void TSessionView::ShowStatus(const std::string &text)
{
    Status = text;
    emit statusChanged();
    LogLine(text);
}

void TSessionView::ShowError(const std::string &text)
{
    // The prefix becomes part of the stored status, so the outcome TSession::Announce builds from
    // StatusText() carries it too.
    ShowStatus("Error - " + text);
}

void TSessionView::LogLine(const std::string &text)
{
    LogLines.push_back(text);
    if (LogLines.size() > MaxLogLines)
        LogLines.pop_front();
    emit logLineAdded(text);
}

void TSessionView::ShowMessageCount()
{
    ShowStatus(CountPhrase(MessageList.Count(), "message", "messages"));
}

void TSessionView::ProgressStart(int32_t max)
{
    // A bar cannot count towards a negative end; only a negative size from
    // the server brings one here.
    if (max < 0)
        throw EConvertError("'" + std::to_string(max) + "' is not a valid integer value");
    // Max is 0 or more from here on, which the clamp in ProgressStepBy needs for a valid range.
    ProgressState.Max = max;
    ProgressState.Visible = true;
    ProgressState.Position = 0;
    emit progressChanged();
}

void TSessionView::ProgressStep()
{
    // With Max 3 the positions run 1, 2, 3, 1; with Max 0 the position stays 0.
    TProgress &p = ProgressState;
    // Past the end the bar starts over by the amount it overshot.
    p.Position = p.Position >= p.Max ? (p.Max > 0 ? 1 : 0) : p.Position + 1;
    SetToolTipFromPosition();
}

void TSessionView::ProgressStepBy(int32_t delta)
{
    TProgress &p = ProgressState;
    // The sum is 64-bit so that a large delta cannot overflow. Unlike ProgressStep this stops at
    // the end: 90 plus 20 of 100 gives 100.
    const int64_t sum = int64_t(p.Position) + delta;
    p.Position = static_cast<int32_t>(std::clamp<int64_t>(sum, 0, p.Max));
    SetToolTipFromPosition();
}

void TSessionView::SetToolTipFromPosition()
{
    TProgress &p = ProgressState;
    // 64-bit product: 30,000,000 of 40,000,000 reads %75. An empty range
    // counts as done.
    const int64_t percent = p.Max > 0 ? int64_t(p.Position) * 100 / p.Max : 100;
    // The division rounds down, so 2 of 3 reads %66.
    p.ToolTip = std::to_string(percent);
    p.ToolTip.insert(0, 1, '%');
    emit progressChanged();
}

void TSessionView::ProgressHide()
{
    ProgressState.Visible = false;
    emit progressChanged();
}

void TSessionView::UpdateConnectButton()
{
    // A sign-in with an OAuth2 token needs no password.
    const bool token = FLogin == TLoginMethod::OAuth2 || (FLogin == TLoginMethod::Automatic && WantsOAuth2);
    const bool wanted = !Fields[afUser].empty() && (token || !Fields[afPass].empty()) && !Fields[afServer].empty();
    if (wanted != ConnButton.Enabled)
        SetConnectEnabled(wanted);
}

void TSessionView::SetConnectButton(const std::string &caption, bool isDefault)
{
    ConnButton.Caption = caption;
    ConnButton.IsDefault = isDefault;
    emit buttonsChanged();
}

void TSessionView::SetConnectEnabled(bool enabled)
{
    ConnButton.Enabled = enabled;
    emit buttonsChanged();
}

void TSessionView::SetDeleteEnabled(bool enabled)
{
    DeleteOn = enabled;
    emit buttonsChanged();
}

void TSessionView::SetReadEnabled(bool enabled)
{
    ReadOn = enabled;
    emit buttonsChanged();
}

void TSessionView::SetApplyEnabled(bool enabled)
{
    ApplyOn = enabled;
    emit buttonsChanged();
}

void TSessionView::SetUndeleteEnabled(bool enabled)
{
    UndeleteOn = enabled;
    emit buttonsChanged();
}

const std::string &TSessionView::FieldText(TAccountField field) const
{
    return Fields[field];
}

void TSessionView::SetFieldText(TAccountField field, const std::string &text)
{
    // The Connect button is not re-evaluated here; that takes a call to UpdateConnectButton.
    Fields[field] = text;
}

void TSessionView::SetBusy(bool busy)
{
    // BeginWait sets busy again for each state of a dialogue, and only a real change is signalled.
    if (busy == BusyCursor)
        return;
    BusyCursor = busy;
    emit busyChanged(busy);
}

void TSessionView::Flash(TActivityLight light, uint32_t rgb)
{
    emit lightFlashed(light, rgb);
}

std::string TSessionView::PinnedCertificate(const std::string &hostPort) const
{
    const auto found = Pins.find(hostPort);
    // An empty result means nothing is pinned for this host and port.
    return found == Pins.end() ? std::string() : found->second;
}

void TSessionView::SetEncryption(const std::string &description)
{
    if (description == Encryption)
        return;
    Encryption = description;
    emit encryptionChanged();
}
