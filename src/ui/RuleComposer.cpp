#include "ui/RuleComposer.h"

#include "rules/Rule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

std::string Utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

bool IsTextField(const QString &field)
{
    return field != QLatin1String("size") && field != QLatin1String("age");
}

} // namespace

TRuleComposer::TRuleComposer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RuleComposer"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QStringLiteral("&New rule:"), this);
    row->addWidget(label);

    const auto combo = [this, row](QComboBox *&made, const char *name, const char *accessible,
                                   std::initializer_list<const char *> items) {
        made = new QComboBox(this);
        made->setObjectName(QLatin1String(name));
        made->setAccessibleName(QLatin1String(accessible));
        for (const char *item : items)
            made->addItem(QLatin1String(item));
        row->addWidget(made);
    };
    const auto edit = [this, row](QLineEdit *&made, const char *name, const char *accessible, const char *hint) {
        made = new QLineEdit(this);
        made->setObjectName(QLatin1String(name));
        made->setAccessibleName(QLatin1String(accessible));
        made->setPlaceholderText(QLatin1String(hint));
        row->addWidget(made);
    };
    combo(ComboAction, "ComboAction", "Action", {"delete", "keep"});
    combo(ComboField, "ComboField", "Field", {"from", "to", "subject", "header", "size", "age"});
    edit(EditHeader, "EditHeader", "Header name", "header name");
    combo(ComboComparison, "ComboComparison", "Comparison", {});
    edit(EditValue, "EditValue", "Value", "value");
    // The value takes the room; a header's name is short.
    EditHeader->setMaximumWidth(110);
    EditValue->setMinimumWidth(160);
    row->setStretchFactor(EditValue, 1);
    CheckBoxCase = new QCheckBox(QStringLiteral("matching cas&e"), this);
    CheckBoxCase->setObjectName(QStringLiteral("CheckBoxCase"));
    row->addWidget(CheckBoxCase);
    label->setBuddy(ComboAction);

    ComboField->setCurrentIndex(ComboField->findText(QStringLiteral("subject")));
    connect(ComboField, &QComboBox::currentIndexChanged, this, &TRuleComposer::ShowComparisons);
    ShowComparisons();
}

void TRuleComposer::ShowComparisons()
{
    const QString field = ComboField->currentText();
    ComboComparison->clear();
    if (field == QLatin1String("size"))
        ComboComparison->addItems({QStringLiteral("larger than"), QStringLiteral("smaller than")});
    else if (field == QLatin1String("age"))
        ComboComparison->addItem(QStringLiteral("older than"));
    else
        ComboComparison->addItems(
            {QStringLiteral("contains"), QStringLiteral("is"), QStringLiteral("ends with"), QStringLiteral("matches")});
    EditHeader->setEnabled(field == QLatin1String("header"));
    CheckBoxCase->setEnabled(IsTextField(field));
    EditValue->setPlaceholderText(field == QLatin1String("size")  ? QStringLiteral("5 MB")
                                  : field == QLatin1String("age") ? QStringLiteral("days")
                                                                  : QStringLiteral("text"));
}

bool TRuleComposer::HasValue() const
{
    return !EditValue->text().isEmpty();
}

std::string TRuleComposer::RuleText() const
{
    const QString field = ComboField->currentText();
    std::string text = Utf8(ComboAction->currentText()) + " if " + Utf8(field);
    if (field == QLatin1String("header"))
        text += " " + Utf8(EditHeader->text().trimmed());
    text += " " + Utf8(ComboComparison->currentText()) + " ";
    const std::string value = Utf8(EditValue->text());
    if (!IsTextField(field)) {
        text += Utf8(EditValue->text().trimmed());
        if (field == QLatin1String("age"))
            text += " days";
        return text;
    }
    // A text that the line would read otherwise goes in quotes.
    const bool matchCase = CheckBoxCase->isChecked();
    const bool plain = !value.empty() && value.front() != ' ' && value.back() != ' ' && value.front() != '"' &&
                       value.find('\t') == std::string::npos;
    if (plain && !matchCase)
        return text + value;
    return text + QuotedRuleText(value) + (matchCase ? " matching case" : "");
}
