// The rules: any text either reads as a rule or is refused with a reason;
// the action word changes nothing else; a rule judges any message without
// failing, the same each time, and a keep rule beats the delete rule of the
// same test. A text written in quotes reads back as written.
//
// Input: the test of a rule up to a line feed, a size and an age, then the
// message's header fields ("Name: value" lines).
#include "FuzzSupport.h"

#include "decode/TextUtils.h"
#include "rules/RuleSet.h"
#include "rules/TextMatch.h"

#include <string>

namespace {

constexpr double Now = 44197.0;

TRuleMessage MessageFrom(TFuzzInput &input)
{
    TRuleMessage message;
    if (input.Bool())
        message.Size = input.Range(0, 1 << 24);
    if (input.Bool())
        message.Date = Now - input.Range(-400, 4000) / 4.0;
    std::string_view rest = input.Rest();
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            message.Fields.emplace_back(line.substr(0, colon), TrimBlanks(line.substr(colon + 1)));
    }
    return message;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TFuzzInput input(data, size);
    const std::string test(input.Text('\n'));
    const TRuleMessage message = MessageFrom(input);

    const TParsedRule deleting = ParseRule("d", "delete if " + test);
    const TParsedRule keeping = ParseRule("k", "keep if " + test);
    Require(deleting.Rule.has_value() == keeping.Rule.has_value(), "the action word changed whether a rule reads");
    Require(deleting.Error == keeping.Error, "the action word changed the reason");
    Require(deleting.Rule.has_value() || !deleting.Error.empty(), "a refused rule without a reason");
    if (deleting.Rule) {
        const bool holds = deleting.Rule->Matches(message, Now);
        Require(holds == keeping.Rule->Matches(message, Now), "a rule judged by its action");
        Require(holds == deleting.Rule->Matches(message, Now), "a rule judged twice, differently");
        const TRuleSet both({{"d", "delete if " + test}, {"k", "keep if " + test}});
        const TRuleVerdict verdict = both.Evaluate(message, Now);
        Require(verdict == (holds ? TRuleVerdict{TRuleVerdict::Keep, "k"} : TRuleVerdict{}),
                "keep did not beat delete");
        const TRuleSet one({{"d", "delete if " + test}});
        Require((one.Evaluate(message, Now).Kind == TRuleVerdict::Delete) == holds, "a set judged unlike its rule");
    }

    // The test as a text in quotes, matching case: read back as written.
    if (!test.empty()) {
        const TParsedRule quoted = ParseRule("q", "delete if subject is " + QuotedRuleText(test) + " matching case");
        Require(quoted.Rule && quoted.Rule->Text == test, "a quoted text did not read back");
    }
    return 0;
}
