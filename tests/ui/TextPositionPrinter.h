#pragma once

#include "ui/MessageText.h"

#include <ostream>

// Places in failure messages as (line, column).
inline void PrintTo(const TTextPosition &position, std::ostream *out)
{
    *out << '(' << position.Line << ", " << position.Column << ')';
}
