#pragma once

#include <QFont>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

class QWidget;
struct TCertificateInfo;

// Every modal dialog the program shows. Each runs its own event loop, so
// socket events and timer ticks go on being handled while it is open. Texts
// show as plain text: a server's answer may look like markup.
//
// Tests switch to a script: no dialog is shown, each call takes the next
// queued answer (Cancel when none is left) and is recorded.
class TDialogs
{
public:
    // An error box: the caption, an error icon and one OK button.
    static void ShowError(QWidget *parent, const QString &caption, const QString &text);
    // A question with a question-mark icon and OK and Cancel; true for OK.
    // Closing the box counts as Cancel.
    static bool Confirm(QWidget *parent, const QString &caption, const QString &text);
    // Apply's question: what it will commit, with "Apply" and "Cancel";
    // true for Apply. Cancel is the default; Escape and closing the box
    // count as Cancel.
    static bool ConfirmApply(QWidget *parent, const QString &text);
    // Offers rows (one line each) to take back, under text, with action
    // (its caption) and Cancel: the indexes of the rows chosen, in order,
    // or nothing when cancelled.
    static std::optional<std::vector<int>> ChooseRows(QWidget *parent, const QString &caption, const QString &text,
                                                      const std::vector<QString> &rows, const QString &action);
    // The font chooser, opened with initial; nothing when cancelled.
    static std::optional<QFont> ChooseFont(QWidget *parent, const QFont &initial);
    // Asks whether to trust a server's certificate that failed verification:
    // a warning that says why, that another certificate was trusted for
    // hostPort before (changed), and the certificate's subject, issuer,
    // validity and SHA-256 fingerprint. True for "Trust this certificate";
    // Cancel is the default, and Escape and closing the box count as Cancel.
    static bool ConfirmCertificate(QWidget *parent, const TCertificateInfo &certificate, const QString &hostPort,
                                   bool changed);
    // Asks where to save a file, offering suggested (a path); nothing when
    // cancelled. The dialog itself asks before replacing a file.
    static std::optional<QString> ChooseSaveFileName(QWidget *parent, const QString &caption, const QString &suggested);

    struct TScript
    {
        std::deque<bool> ConfirmAnswers;
        std::deque<std::optional<QFont>> FontAnswers;
        std::deque<bool> CertificateAnswers;
        std::deque<std::optional<QString>> SaveFileAnswers;
        // Row indexes chosen; an answer of none, or none left, cancels.
        std::deque<std::optional<std::vector<int>>> RowAnswers;
        // What was shown, oldest first.
        std::vector<QString> ErrorCaptions;
        std::vector<QString> Errors;
        std::vector<QString> QuestionCaptions;
        std::vector<QString> Questions;
        std::vector<QFont> FontsOffered;
        // The whole text of each certificate question.
        std::vector<QString> Certificates;
        // The path each save dialog offered.
        std::vector<QString> SaveFileSuggestions;
        // The rows each chooser offered.
        std::vector<std::vector<QString>> RowsOffered;
    };

    // Starts a fresh script; dialogs are answered from it until it stops.
    static TScript &StartScript();
    static void StopScript();
    static TScript *Script();
};
