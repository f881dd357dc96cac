#pragma once

#include "decode/TextUtils.h"

#include <QString>

#include <string_view>

// The text to show for bytes from the server: UTF-8 when the bytes are valid
// UTF-8 throughout, otherwise Latin-1, so that every byte shows as some
// character. Callers pass one line or one cell at a time.
QString DisplayText(std::string_view bytes);
// The same, appended to text.
void AppendDisplayText(QString &text, std::string_view bytes);
// The text of a list cell: DisplayText(bytes) cut to MaxCellLength units,
// "…" marking the cut. No column is that wide, and laying out a whole
// megabyte of a server's header at every paint would stall the window.
QString DisplayCellText(std::string_view bytes);
inline constexpr qsizetype MaxCellLength = 1000;
// The length of DisplayText(bytes) in QChar units, without decoding.
qsizetype DisplayLength(std::string_view bytes);

// Format characters (Unicode category Cf: direction overrides, embeddings,
// isolates and marks, joiners, the Arabic letter mark ...) and the line and
// paragraph separators change how the text around them reads while showing
// nothing themselves: "invoice\u202Efdp.exe" reads "invoiceexe.pdf".
// In a question or a list each is shown as a visible "<U+202E>" instead.
QString ShowFormatCharacters(const QString &text);
// The text with them left out, for a file name to suggest.
QString StripFormatCharacters(const QString &text);
