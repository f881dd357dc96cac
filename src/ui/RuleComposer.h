#pragma once

#include <QWidget>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;

// A rule put together from its parts, for a user who does not write the
// rule's line himself: delete or keep, the field tested (a header names
// its field), the comparison, the value, and whether the case counts. The
// comparisons offered follow the field: texts, a size, an age.
class TRuleComposer : public QWidget
{
    Q_OBJECT

public:
    explicit TRuleComposer(QWidget *parent = nullptr);

    // The rule's line as the parts say it; it reads back as the same rule
    // when the parts make one (a size or age that is no number, an empty
    // text or header name make a line that says why it does not parse).
    std::string RuleText() const;
    // Whether a value has been typed.
    bool HasValue() const;

private:
    void ShowComparisons();

    QComboBox *ComboAction = nullptr;
    QComboBox *ComboField = nullptr;
    QLineEdit *EditHeader = nullptr;
    QComboBox *ComboComparison = nullptr;
    QLineEdit *EditValue = nullptr;
    QCheckBox *CheckBoxCase = nullptr;
};
