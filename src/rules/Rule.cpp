#include "rules/Rule.h"

#include "decode/TextUtils.h"
#include "rules/TextMatch.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace {

// The words of a rule's text, read from the front.
class TRuleWords
{
public:
    explicit TRuleWords(std::string_view text) : Rest(TrimBlanks(text)) {}

    // The next word in lower case; empty at the end.
    std::string Next()
    {
        std::string word(TakeWord());
        std::transform(word.begin(), word.end(), word.begin(), AsciiLower);
        return word;
    }
    // The next word as written.
    std::string_view TakeWord()
    {
        const size_t end = std::min(Rest.find_first_of(" \t"), Rest.size());
        const std::string_view word = Rest.substr(0, end);
        Rest = TrimBlanks(Rest.substr(end));
        return word;
    }
    std::string_view Remaining() const { return Rest; }

private:
    std::string_view Rest;
};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::optional<int64_t> WholeNumber(std::string_view text)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// "5", "5 KB", "5KB", "2 MB" (binary multiples) in bytes.
std::optional<int64_t> SizeIn(TRuleWords &words)
{
    std::string number = words.Next();
    std::string unit;
    const size_t digits = number.find_first_not_of("0123456789");
    if (digits != std::string::npos) {
        unit = number.substr(digits);
        number.resize(digits);
    } else {
        unit = words.Next();
    }
    const std::optional<int64_t> value = WholeNumber(number);
    if (!value || !words.Remaining().empty())
        return std::nullopt;
    constexpr std::pair<std::string_view, int64_t> Units[] = {
        {"", 1},     {"b", 1},     {"byte", 1},        {"bytes", 1},
        {"k", 1024}, {"kb", 1024}, {"m", 1024 * 1024}, {"mb", 1024 * 1024},
    };
    for (const auto &[name, factor] : Units)
        if (unit == name)
            return *value > INT64_MAX / factor ? std::nullopt : std::optional<int64_t>(*value * factor);
    return std::nullopt;
}

// A text in double quotes from the front of text, and what follows it.
std::optional<std::pair<std::string, std::string_view>> Quoted(std::string_view text)
{
    std::string unquoted;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            unquoted += '"';
            ++i;
        } else if (text[i] == '"') {
            return std::pair{unquoted, TrimBlanks(text.substr(i + 1))};
        } else {
            unquoted += text[i];
        }
    }
    return std::nullopt;
}

TParsedRule Refused(std::string error)
{
    return {std::nullopt, std::move(error)};
}

// The text of a text test, with its "matching case".
std::optional<std::string> TestText(TRuleWords &words, TRule &rule, std::string &error)
{
    const std::string_view rest = words.Remaining();
    if (rest.empty()) {
        error = "no text to compare with";
        return std::nullopt;
    }
    if (!rest.starts_with('"'))
        return std::string(rest);
    const auto quoted = Quoted(rest);
    if (!quoted) {
        error = "a quote without its end";
        return std::nullopt;
    }
    TRuleWords after(quoted->second);
    if (!after.Remaining().empty()) {
        if (after.Next() != "matching" || after.Next() != "case" || !after.Remaining().empty()) {
            error = "\"" + std::string(quoted->second) + "\" after the text";
            return std::nullopt;
        }
        rule.MatchCase = true;
    }
    if (quoted->first.empty() && rule.Operator != TRuleOperator::Is) {
        error = "no text to compare with";
        return std::nullopt;
    }
    return quoted->first;
}

std::optional<TRuleOperator> TextOperator(TRuleWords &words)
{
    const std::string word = words.Next();
    if (word == "contains")
        return TRuleOperator::Contains;
    if (word == "is")
        return TRuleOperator::Is;
    if (word == "matches")
        return TRuleOperator::Matches;
    if (word == "ends" && words.Next() == "with")
        return TRuleOperator::EndsWith;
    return std::nullopt;
}

// ECMAScript, without case unless asked. The standard library's matcher
// backtracks and can take time exponential in the value ("(a*)*b"); where it
// offers one, the matcher that keeps every state at once is taken instead,
// polynomial, at the price of back-references.
std::regex::flag_type ExpressionFlags(bool matchCase)
{
    auto flags = std::regex::ECMAScript;
    if (!matchCase)
        flags |= std::regex::icase;
#ifdef __GLIBCXX__
    flags |= std::regex_constants::__polynomial;
#endif
    return flags;
}

// The states the matcher keeps grow with every counted repetition ("a{999}"
// is 999 copies of "a"), and the matching time with them: the product of the
// counts of an expression, nested or not, stands for its size.
bool RepeatsTooMuch(std::string_view expression)
{
    constexpr uint64_t MaxRepetitions = 4096;
    uint64_t product = 1;
    bool inClass = false;
    for (size_t i = 0; i < expression.size(); ++i) {
        const char c = expression[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (inClass) {
            inClass = c != ']';
            continue;
        }
        if (c == '[') {
            inClass = true;
            continue;
        }
        if (c != '{')
            continue;
        uint64_t largest = 0, count = 0;
        size_t j = i + 1;
        for (;
             j < expression.size() && (std::isdigit(static_cast<unsigned char>(expression[j])) || expression[j] == ',');
             ++j) {
            if (expression[j] == ',') {
                count = 0;
                continue;
            }
            count = std::min<uint64_t>(count * 10 + static_cast<uint64_t>(expression[j] - '0'), MaxRepetitions + 1);
            largest = std::max(largest, count);
        }
        if (j < expression.size() && expression[j] == '}') {
            product = std::min<uint64_t>(product * std::max<uint64_t>(largest, 1), MaxRepetitions + 1);
            if (product > MaxRepetitions)
                return true;
        }
    }
    return false;
}

bool TextHolds(const TRule &rule, std::string_view value, bool addressField)
{
    if (rule.Operator == TRuleOperator::Matches) {
        const std::string_view searched = value.substr(0, std::min(value.size(), TRule::MaxSearched));
        try {
            return std::regex_search(searched.begin(), searched.end(), *rule.Expression);
        } catch (const std::regex_error &) {
            return false; // too complex for the matcher: no match
        }
    }
    const std::string text = rule.MatchCase ? std::string(value) : FoldCase(value);
    if (rule.Operator == TRuleOperator::Contains)
        return text.find(rule.Text) != std::string::npos;
    const std::string_view trimmed = TrimBlanks(text);
    const bool whole = rule.Operator == TRuleOperator::Is ? trimmed == rule.Text : trimmed.ends_with(rule.Text);
    if (whole || !addressField)
        return whole;
    for (const std::string &address : AddressesIn(text)) {
        if (rule.Operator == TRuleOperator::Is ? address == rule.Text : AddressEndsWith(address, rule.Text))
            return true;
    }
    return false;
}

} // namespace

std::string QuotedRuleText(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text)
        quoted += c == '"' ? std::string_view("\"\"") : std::string_view(&c, 1);
    return quoted + '"';
}

TParsedRule ParseRule(std::string_view name, std::string_view text)
{
    TRule rule;
    rule.Name = name;
    TRuleWords words(text);
    std::string word = words.Next();
    if (word == "for") {
        std::string_view account = words.TakeWord();
        if (account.ends_with(':'))
            account.remove_suffix(1);
        if (account.empty())
            return Refused("\"for\" without an account");
        rule.Account = account;
        word = words.Next();
    }
    if (word == "delete")
        rule.Action = TRuleAction::Delete;
    else if (word == "keep")
        rule.Action = TRuleAction::Keep;
    else
        return Refused("a rule begins with \"delete\" or \"keep\"");
    word = words.Next();
    if (word == "if")
        word = words.Next();

    if (word == "size") {
        const std::string comparison = words.Next();
        if ((comparison != "larger" && comparison != "smaller") || words.Next() != "than")
            return Refused("size is \"larger than\" or \"smaller than\" a number");
        rule.Subject = TRuleSubject::Size;
        rule.Operator = comparison == "larger" ? TRuleOperator::LargerThan : TRuleOperator::SmallerThan;
        const std::optional<int64_t> size = SizeIn(words);
        if (!size)
            return Refused("a size is a whole number, with bytes, KB or MB after it");
        rule.Number = *size;
        return {std::move(rule), {}};
    }
    if (word == "age") {
        if (words.Next() != "older" || words.Next() != "than")
            return Refused("age is \"older than\" a number of days");
        rule.Subject = TRuleSubject::Age;
        rule.Operator = TRuleOperator::OlderThan;
        const std::optional<int64_t> days = WholeNumber(words.Next());
        const std::string unit = words.Next();
        if (!days || (unit != "" && unit != "day" && unit != "days") || !words.Remaining().empty())
            return Refused("an age is a whole number of days");
        rule.Number = *days;
        return {std::move(rule), {}};
    }
    if (word == "from")
        rule.Subject = TRuleSubject::From;
    else if (word == "to")
        rule.Subject = TRuleSubject::To;
    else if (word == "subject")
        rule.Subject = TRuleSubject::Subject;
    else if (word == "header") {
        rule.Subject = TRuleSubject::Header;
        std::string_view header = words.TakeWord();
        if (header.ends_with(':'))
            header.remove_suffix(1);
        if (header.empty() || std::any_of(header.begin(), header.end(), [](char c) { return c == ':' || IsBlank(c); }))
            return Refused("\"header\" without a field name");
        rule.HeaderName = header;
    } else {
        return Refused("a test is of from, to, subject, header, size or age");
    }
    const std::optional<TRuleOperator> comparison = TextOperator(words);
    if (!comparison)
        return Refused("a text is compared by \"contains\", \"is\", \"ends with\" or \"matches\"");
    rule.Operator = *comparison;
    std::string error;
    std::optional<std::string> compared = TestText(words, rule, error);
    if (!compared)
        return Refused(error);
    if (rule.Operator == TRuleOperator::Matches) {
        if (compared->size() > TRule::MaxExpression)
            return Refused("the regular expression is too long");
        if (RepeatsTooMuch(*compared))
            return Refused("the regular expression repeats too much (4096 repetitions in all at most)");
        try {
            rule.Expression = std::make_shared<const std::regex>(*compared, ExpressionFlags(rule.MatchCase));
        } catch (const std::regex_error &refused) {
            // Only a back-reference makes an expression too complex here.
            return Refused(refused.code() == std::regex_constants::error_complexity
                               ? "a regular expression cannot refer back to a group (\\1)"
                               : "the regular expression is not well formed");
        }
    }
    rule.Text = rule.MatchCase ? std::move(*compared) : FoldCase(*compared);
    return {std::move(rule), {}};
}

std::string TRule::FieldName() const
{
    switch (Subject) {
    case TRuleSubject::From:
        return "from";
    case TRuleSubject::To:
        return "to";
    case TRuleSubject::Subject:
        return "subject";
    case TRuleSubject::Header: {
        std::string name = HeaderName;
        std::transform(name.begin(), name.end(), name.begin(), AsciiLower);
        return name;
    }
    default:
        return {};
    }
}

bool TRule::Matches(const TRuleMessage &message, double now) const
{
    switch (Subject) {
    case TRuleSubject::Size:
        if (!message.Size)
            return false;
        return Operator == TRuleOperator::LargerThan ? *message.Size > Number : *message.Size < Number;
    case TRuleSubject::Age:
        return message.Date && now - *message.Date > static_cast<double>(Number);
    default:
        break;
    }
    const std::string field = FieldName();
    const bool addressField = Subject == TRuleSubject::From || Subject == TRuleSubject::To;
    for (const auto &[fieldName, value] : message.Fields) {
        if (EqualsIgnoringCase(fieldName, field) && TextHolds(*this, value, addressField))
            return true;
    }
    return false;
}
