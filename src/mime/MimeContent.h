#pragma once

// Inside the mime layer only: what a reader sees of a parsed message.

#include "mime/MimeMessage.h"

#include <gmime/gmime.h>

#include <cstdint>
#include <functional>
#include <utility>

struct TLeafMeasure
{
    std::uint64_t Size = 0;
    bool CutShort = false;
};

// The header fields, the body pieces of the preferred alternative and the
// attachments of message, with at most about textLimit bytes of text.
// leafId names a leaf part; measure gives its decoded size.
TMimeContent ReadMimeContent(GMimeMessage *message, GMimeParserOptions *options, TMimePreference preference,
                             std::size_t textLimit, const std::function<std::size_t(GMimePart *)> &leafId,
                             const std::function<TLeafMeasure(std::size_t)> &measure);
