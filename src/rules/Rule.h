#pragma once

#include "rules/RuleMessage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

enum class TRuleAction { Delete, Keep };
// What a rule looks at.
enum class TRuleSubject { From, To, Subject, Header, Size, Age };
enum class TRuleOperator { Contains, Is, EndsWith, Matches, LargerThan, SmallerThan, OlderThan };

// One rule, as a line of text says it (words in any case):
//
//   [for <account>] delete|keep if <test>
//
//   <test> := from|to|subject|header <name>  contains|is|ends with|matches  <text>
//           | size larger|smaller than <number> [bytes|KB|MB]
//           | age older than <number> [days]
//
// <text> is the rest of the line, blanks around it dropped, or a text in
// double quotes (a quote inside written twice; a backslash is itself, as a
// regular expression needs it), which may be followed by "matching case".
// Without it texts compare without case. "matches" takes a regular
// expression (ECMAScript, without back-references), searched for in the
// first MaxSearched bytes of the value. For From and
// To, "is" and "ends with" compare each address of the field: "ends with"
// at a boundary of the domain, so that "example.org" takes
// "ann@mail.example.org" and not "ann@myexample.org". A rule for an account
// ("user@server", as the keyring names it) applies to that account only.
struct TRule
{
    std::string Name;
    std::string Account; // empty: every account
    TRuleAction Action = TRuleAction::Delete;
    TRuleSubject Subject = TRuleSubject::Subject;
    std::string HeaderName; // for TRuleSubject::Header
    TRuleOperator Operator = TRuleOperator::Contains;
    // The text compared (folded when the case does not count).
    std::string Text;
    bool MatchCase = false;
    // The size in bytes, or the age in days.
    int64_t Number = 0;
    std::shared_ptr<const std::regex> Expression;

    // Whether the rule holds for message at now (a date-time value in UTC).
    bool Matches(const TRuleMessage &message, double now) const;
    // The name of the header field it reads, in lower case; empty for size
    // and age.
    std::string FieldName() const;

    // A regular expression searches this much of a value at most, so that
    // no expression costs more than a few milliseconds a row.
    static constexpr size_t MaxSearched = 512;
    static constexpr size_t MaxExpression = 1000;
};

// A rule's text read, or why it could not be.
struct TParsedRule
{
    std::optional<TRule> Rule;
    std::string Error;
};

TParsedRule ParseRule(std::string_view name, std::string_view text);

// text in double quotes, as a rule writes a text that holds blanks or quotes.
std::string QuotedRuleText(std::string_view text);
