// A point in time as the documents and JSON files store it: seconds since the reference date
// 2001-01-01 00:00:00 UTC, held as a double so that stored dates read back bit for bit.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace zintrel {

class Date {
public:
    // Seconds from 1970-01-01 00:00:00 UTC (the Unix epoch) to the reference date.
    static constexpr double referenceDateUnixTime = 978307200;

    // The reference date itself.
    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReferenceDate) : seconds_(secondsSinceReferenceDate) {}
    static Date now();

    constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }

    // Internet date-time text in UTC with whole seconds, "2026-12-12T01:50:41Z"; a fraction of a second
    // is dropped toward the past. Nothing for a date that is not finite or lies outside the years 0000-9999.
    std::optional<std::string> iso8601Text() const;
    // Reads exactly "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+hh:mm"/"-hh:mm" offset, every field in
    // its calendar range; anything else (fractions, lower-case letters, spaces) gives nothing.
    static std::optional<Date> fromISO8601(std::string_view text);

    friend constexpr bool operator==(const Date&, const Date&) = default;
    friend constexpr auto operator<=>(const Date&, const Date&) = default;

private:
    double seconds_ = 0;
};

}  // namespace zintrel
