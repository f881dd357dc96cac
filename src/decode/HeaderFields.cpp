#include "decode/HeaderFields.h"

#include "decode/TextUtils.h"

#include <algorithm>
#include <utility>

THeaderFieldFilter FieldsNamed(std::vector<std::string> names)
{
    return [names = std::move(names)](std::string_view name) {
        return std::any_of(names.begin(), names.end(),
                           [name](const std::string &wanted) { return EqualsIgnoringCase(name, wanted); });
    };
}

THeaderFieldReader::THeaderFieldReader(THeaderFieldFilter wanted) : Wanted(std::move(wanted)) {}

std::optional<TMailHeaderField> THeaderFieldReader::Feed(std::string_view line)
{
    if (HeaderEnded)
        return std::nullopt;
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (Open)
            Open->Value += line; // unfolding removes the line break only
        return std::nullopt;
    }
    std::optional<TMailHeaderField> done = Close();
    if (line.empty()) {
        HeaderEnded = true;
        return done;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return done;
    std::string_view name = line.substr(0, colon);
    name = name.substr(0, name.find_last_not_of(" \t") + 1); // "Subject :" (RFC 5322 section 4.5)
    if (!Wanted || Wanted(name))
        Open = TMailHeaderField{std::string(name), std::string(line.substr(colon + 1))};
    return done;
}

std::optional<TMailHeaderField> THeaderFieldReader::Finish()
{
    HeaderEnded = false;
    return Close();
}

std::optional<TMailHeaderField> THeaderFieldReader::Close()
{
    std::optional<TMailHeaderField> field = std::exchange(Open, std::nullopt);
    if (field)
        field->Value.erase(0, std::min(field->Value.find_first_not_of(" \t"), field->Value.size()));
    return field;
}

std::vector<TMailHeaderField> ReadHeaderFields(std::string_view text, const THeaderFieldFilter &wanted)
{
    std::vector<TMailHeaderField> fields;
    THeaderFieldReader reader(wanted);
    while (!text.empty() && !reader.Ended()) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (lf != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (auto field = reader.Feed(line))
            fields.push_back(std::move(*field));
    }
    if (auto field = reader.Finish())
        fields.push_back(std::move(*field));
    return fields;
}
