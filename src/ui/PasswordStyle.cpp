/*
 * Answers the hint for a password field's mask with an asterisk and passes other hints to the base
 * style.
 */
#include "ui/PasswordStyle.h"

int TPasswordStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                              QStyleHintReturn *returnData) const
{
    if (hint == SH_LineEdit_PasswordCharacter)
        return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
