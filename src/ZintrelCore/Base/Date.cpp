// Dates: the clock, and internet date-time text over the proleptic Gregorian calendar.
#include "ZintrelCore/Base/Date.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>

namespace zintrel {
namespace {

// Unix time counts no leap seconds, so a day has this length throughout the conversions here.
constexpr std::int64_t secondsPerDay = 86400;
constexpr auto referenceUnixSeconds = static_cast<std::int64_t>(Date::referenceDateUnixTime);
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z in Unix seconds: the years four digits can show.
constexpr std::int64_t earliestUnixSeconds = -62167219200;
constexpr std::int64_t latestUnixSeconds = 253402300799;

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm, exact for every year here).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so a leap day falls at the end of its year and no month after
    // it shifts; January and February go to the year before.
    y -= m <= 2;
    // Division rounded toward negative infinity. January of year 0 arrives as y = -1 and gives era
    // -1 with yearOfEra 399; plain truncation would give era 0 and a negative year for the
    // unsigned cast to wrap.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0 for
    // March, 31 for April, 61 for May.
    const unsigned dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // 2000-03-01 is day 0 of era 5, so 5 * 146097 - 719468 = 11017.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month, day;
};

// The inverse of daysFromCivil, through the same March-based eras of 400 years.
CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. Day 1460, the leap day closing the fourth
    // year, becomes 1459 and stays in year 3, where 1460 / 365 would already give 4.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula: day 30 gives 152 / 153 = 0 (March), day 31 gives 157 / 153 = 1
    // (April).
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year, which undoes the shift in daysFromCivil.
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
    return {year, month, day};
}

bool isLeapYear(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must lie in 1 to 12, since it indexes the table unchecked.
unsigned daysInMonth(std::int64_t year, unsigned month) {
    constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The decimal number of `count` digits at text[offset], or -1 when any of them is not a digit.
int digitsAt(std::string_view text, std::size_t offset, std::size_t count) {
    int value = 0;
    for (std::size_t i = offset; i < offset + count; ++i) {
        // Signs and spaces count as non-digits too. The caller ensures that the text reaches
        // offset + count.
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Fills from the right and pads with zeros: 7 with count 2 gives "07". The value must not be
// negative, and digits beyond the count are dropped.
void appendDigits(std::string& text, std::int64_t value, int count) {
    std::string digits(static_cast<std::size_t>(count), '0');
    for (int i = count - 1; i >= 0; --i, value /= 10)
        digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    text += digits;
}

}  // namespace

Date Date::now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
    constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
    // Subtracted as integers, so that rounding enters only with the conversion to double and the
    // division.
    return Date(static_cast<double>(nanoseconds - referenceUnixSeconds * nanosecondsPerSecond) / 1e9);
}

std::optional<std::string> Date::iso8601Text() const {
    // Rounds down before the reference date as well: -0.5 becomes -1, shown as
    // 2000-12-31T23:59:59Z.
    const double wholeSeconds = std::floor(seconds_);
    // Checked in double before any conversion, so NaN and huge values never reach an integer.
    if (!(wholeSeconds >= static_cast<double>(earliestUnixSeconds - referenceUnixSeconds) &&
          wholeSeconds <= static_cast<double>(latestUnixSeconds - referenceUnixSeconds)))
        return std::nullopt;
    const std::int64_t unix = static_cast<std::int64_t>(wholeSeconds) + referenceUnixSeconds;
    // Rounds down for times before 1970, so that secondOfDay stays within 0 to 86399: -1 gives day
    // -1 and second 86399.
    const std::int64_t days = (unix >= 0 ? unix : unix - (secondsPerDay - 1)) / secondsPerDay;
    const std::int64_t secondOfDay = unix - days * secondsPerDay;
    const CivilDate date = civilFromDays(days);
    std::string text;
    appendDigits(text, date.year, 4);
    text += '-';
    appendDigits(text, date.month, 2);
    text += '-';
    appendDigits(text, date.day, 2);
    text += 'T';
    appendDigits(text, secondOfDay / 3600, 2);
    text += ':';
    appendDigits(text, secondOfDay / 60 % 60, 2);
    text += ':';
    appendDigits(text, secondOfDay % 60, 2);
    text += 'Z';
    return text;
}

std::optional<Date> Date::fromISO8601(std::string_view text) {
    constexpr std::size_t dateTimeLength = 19;  // "YYYY-MM-DDTHH:MM:SS"
    // Must come first: the fixed positions read below exist only in a text of 20 or 25 characters.
    if (text.size() != dateTimeLength + 1 && text.size() != dateTimeLength + 6) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    // A field with a non-digit arrives as -1 and fails here with the values out of range. Second
    // 60 is refused as well.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    // Comes after the month test, because daysInMonth indexes by month. 2024-02-29 passes,
    // 2023-02-29 does not.
    if (static_cast<unsigned>(day) > daysInMonth(year, static_cast<unsigned>(month))) return std::nullopt;

    std::int64_t offsetSeconds = 0;
    const std::string_view zone = text.substr(dateTimeLength);
    if (zone.size() == 1) {
        if (zone[0] != 'Z') return std::nullopt;
    } else {
        if ((zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
        const int offsetHours = digitsAt(zone, 1, 2);
        const int offsetMinutes = digitsAt(zone, 4, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return std::nullopt;
        // The sign is read from its character, so "-00:30" keeps it although its hours are zero.
        offsetSeconds = (zone[0] == '+' ? 1 : -1) * (offsetHours * 3600 + offsetMinutes * 60);
    }
    // The offset is subtracted to reach UTC: 12:00:00+02:00 is 10:00:00Z. Near the ends of the
    // year range this can leave the years 0000-9999, and iso8601Text then gives nothing for the
    // date.
    const std::int64_t unix =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * secondsPerDay +
        hour * 3600 + minute * 60 + second - offsetSeconds;
    return Date(static_cast<double>(unix - referenceUnixSeconds));
}

}  // namespace zintrel
