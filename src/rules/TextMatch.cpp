#include "rules/TextMatch.h"

#include "decode/TextUtils.h"

std::string FoldCase(std::string_view text)
{
    std::string folded(text);
    for (size_t i = 0; i < folded.size(); ++i) {
        folded[i] = AsciiLower(folded[i]);
        // U+00C0..U+00DE but U+00D7 (the multiplication sign) is C3 80..9E.
        const auto next = i + 1 < folded.size() ? static_cast<unsigned char>(folded[i + 1]) : 0;
        if (static_cast<unsigned char>(folded[i]) == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
            folded[i + 1] = static_cast<char>(next + 0x20);
            ++i;
        }
    }
    return folded;
}

std::vector<std::string> AddressesIn(std::string_view field)
{
    std::vector<std::string> addresses;
    // Each address of the list (RFC 5322 section 3.4), a comma in quotes
    // being part of a display name.
    for (const std::string &piece : SplitText(field, ',', true)) {
        const std::string_view mailbox = piece;
        const size_t open = mailbox.rfind('<');
        const size_t close = open == std::string_view::npos ? open : mailbox.find('>', open);
        if (close != std::string_view::npos) {
            const std::string_view inside = TrimBlanks(mailbox.substr(open + 1, close - open - 1));
            if (!inside.empty())
                addresses.emplace_back(inside);
            continue;
        }
        for (const std::string &word : SplitText(mailbox, ' ', false)) {
            const size_t first = word.find_first_not_of("\"'(<[;");
            const size_t last = word.find_last_not_of("\"')>];");
            if (first != std::string::npos && last != std::string::npos && first <= last &&
                word.find('@', first) <= last)
                addresses.push_back(word.substr(first, last - first + 1));
        }
    }
    return addresses;
}

bool AddressEndsWith(std::string_view address, std::string_view suffix)
{
    if (suffix.empty() || !address.ends_with(suffix))
        return false;
    if (address.size() == suffix.size() || suffix.front() == '@' || suffix.front() == '.')
        return true;
    const char before = address[address.size() - suffix.size() - 1];
    return before == '@' || before == '.';
}
