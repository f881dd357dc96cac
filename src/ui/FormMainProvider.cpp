// The provider choice: the presets in a combo, their notes under the
// fields, and the OAuth2 sign-in and sign-out with the window shown while
// the browser is open.
#include "ui/FormMain.h"

#include "ui/Application.h"
#include "ui/DisplayText.h"
#include "ui/FormSignIn.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

void TFormMain::CreateProviderControls(QWidget *panel)
{
    ComboBoxProvider = new QComboBox(panel);
    ComboBoxProvider->setObjectName(QStringLiteral("ComboBoxProvider"));
    ComboBoxProvider->setMinimumSize(113, 21);
    ComboBoxProvider->setToolTip(QStringLiteral("Fills server, security and sign-in for a known mail provider"));
    LabelProvider = new QLabel(QStringLiteral("Pro&vider"), panel);
    LabelProvider->setObjectName(QStringLiteral("LabelProvider"));
    LabelProvider->setBuddy(ComboBoxProvider);
    LabelProvider->setMinimumHeight(17);

    const auto button = [panel](const char *name, const char *caption) {
        auto *created = new QPushButton(QString::fromLatin1(caption), panel);
        created->setObjectName(QLatin1String(name));
        created->setAutoDefault(false);
        created->hide();
        return created;
    };
    ButtonSignIn = button("ButtonSignIn", "Sign &in");
    ButtonSignOut = button("ButtonSignOut", "Sign &out");

    // Two lines of notes, scrolled beyond that: the window keeps
    // its size and the list its room.
    MemoProviderNotes = new QPlainTextEdit(panel);
    MemoProviderNotes->setObjectName(QStringLiteral("MemoProviderNotes"));
    MemoProviderNotes->setReadOnly(true);
    MemoProviderNotes->setFrameShape(QFrame::NoFrame);
    MemoProviderNotes->setBackgroundRole(QPalette::Window);
    MemoProviderNotes->viewport()->setAutoFillBackground(false);
    MemoProviderNotes->setTabChangesFocus(true);
    MemoProviderNotes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoProviderNotes->setFixedHeight(MemoProviderNotes->fontMetrics().lineSpacing() * 2 + 6);
    MemoProviderNotes->setAccessibleDescription(QStringLiteral("Provider notes"));
    MemoProviderNotes->hide();

    FormSignIn = new TFormSignIn(this);
    FillProviderChoice();
}

void TFormMain::ConnectProviderEvents()
{
    connect(ComboBoxProvider, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded([this] { ProviderChosen(true); }); });
    // Whether Connect needs a password depends on the sign-in.
    connect(ComboBoxLogin, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded([this] { FSession.EditReqChange(); }); });
    connect(EditUser, &QLineEdit::editingFinished, this, [this] { RunGuarded([this] { RecogniseProvider(); }); });
    connect(ButtonSignIn, &QPushButton::clicked, this, [this] { RunGuarded([this] { SignInClick(); }); });
    connect(ButtonSignOut, &QPushButton::clicked, this, [this] { RunGuarded([this] { SignOutClick(); }); });
    connect(&FTokens, &TTokenKeeper::signInStarted, FormSignIn, &TFormSignIn::ShowFor);
    connect(&FTokens, &TTokenKeeper::signInEnded, FormSignIn, &TFormSignIn::Ended);
    connect(FormSignIn, &QDialog::rejected, this, [this] { RunGuarded([this] { FTokens.CancelSignIn(); }); });
}

void TFormMain::SetProviderPresets(TProviderPresets presets)
{
    // The selected account's provider, also one the earlier presets lacked.
    StoreFields();
    const std::string chosen =
        Watched.empty() ? FView.Provider() : Watched[static_cast<size_t>(CurrentAccount)].Account.Provider;
    Presets = std::move(presets);
    FillProviderChoice();
    ChooseProviderQuietly(chosen);
}

void TFormMain::FillProviderChoice()
{
    const QSignalBlocker quiet(ComboBoxProvider);
    ComboBoxProvider->clear();
    ComboBoxProvider->addItem(QStringLiteral("None"), QString());
    for (const TProviderPreset &preset : Presets.Presets())
        ComboBoxProvider->addItem(DisplayText(preset.Name), QString::fromStdString(preset.Id));
}

const TProviderPreset *TFormMain::ChosenProvider() const
{
    return Presets.Find(ComboBoxProvider->currentData().toString().toStdString());
}

void TFormMain::ChooseProviderQuietly(const std::string &id)
{
    {
        const QSignalBlocker quiet(ComboBoxProvider);
        ComboBoxProvider->setCurrentIndex(std::max(ComboBoxProvider->findData(QString::fromStdString(id)), 0));
    }
    ProviderChosen(false);
}

void TFormMain::ProviderChosen(bool fill)
{
    const TProviderPreset *preset = ChosenProvider();
    FView.SetProvider(preset ? preset->Id : std::string(), preset && preset->WantsOAuth2());
    FSession.EditReqChange();
    if (fill && preset && preset->OffersPop3) {
        EditServer->setText(DisplayText(preset->Server));
        ComboBoxSecurity->setCurrentIndex(std::max(ComboBoxSecurity->findData(static_cast<int>(preset->Security)), 0));
        ComboBoxLogin->setCurrentIndex(
            std::max(ComboBoxLogin->findData(static_cast<int>(preset->PreferredLogin())), 0));
    }
    ShowProviderNotes();
}

void TFormMain::RecogniseProvider()
{
    // A server the user typed is theirs: the domain of the user name does
    // not overwrite it (choosing a provider in the box does).
    if (ChosenProvider() || !EditServer->text().trimmed().isEmpty())
        return;
    if (const TProviderPreset *preset = Presets.ForUser(EditUser->text().toUtf8().toStdString()))
        ComboBoxProvider->setCurrentIndex(ComboBoxProvider->findData(QString::fromStdString(preset->Id)));
}

void TFormMain::ShowProviderNotes()
{
    const TProviderPreset *preset = ChosenProvider();
    std::string notes = preset ? preset->Notes : std::string();
    bool canSignIn = false;
    if (preset && preset->OffersPop3 && preset->Accepts(TLoginMethod::OAuth2)) {
        TAccount account;
        account.Provider = preset->Id;
        const std::string unavailable = FTokens.Unavailable(account);
        canSignIn = unavailable.empty();
        if (!canSignIn)
            notes += (notes.empty() ? "" : "\n") + unavailable + ".";
    }
    MemoProviderNotes->setPlainText(DisplayText(notes));
    MemoProviderNotes->setAccessibleName(MemoProviderNotes->toPlainText());
    MemoProviderNotes->setVisible(!notes.empty());
    ButtonSignIn->setVisible(canSignIn);
    ButtonSignOut->setVisible(canSignIn);
}

bool TFormMain::RefuseProviderWithoutPop3()
{
    const TProviderPreset *preset = ChosenProvider();
    if (!preset || preset->OffersPop3 || FView.ConnectButton().Caption != "&Connect")
        return false;
    FView.ShowError(preset->Notes.empty() ? preset->Name + " offers no POP3" : preset->Notes);
    return true;
}

void TFormMain::SignInClick()
{
    TAccount account;
    account.User = EditUser->text().toUtf8().toStdString();
    account.Provider = FView.Provider();
    FTokens.SignIn(account);
}

void TFormMain::SignOutClick()
{
    TAccount account;
    account.User = EditUser->text().toUtf8().toStdString();
    account.Provider = FView.Provider();
    FTokens.SignOut(account);
}
