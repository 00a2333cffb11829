/*
 * Holds the text helpers that table reading goes through; every refusal ends in die, which prints
 * the place and reason and exits with status 1, so no checking helper returns on bad input.
 * Splitting trims each part, list_of treats commas as blanks and drops "-" words, and names_of
 * refuses empty or blank-holding names. check_bytes walks a line byte by byte, stepping over whole
 * UTF-8 sequences that utf8_length has validated.
 */
#include "text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace wox_gen {

void die(const std::string& where, const std::string& what) {
    std::cerr << "wox_gen: " << where << ": " << what << "\n";
    std::exit(1);
}

// Only blanks, tabs and carriage returns are trimmed, and a line of nothing else becomes "".
std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// getline yields no final empty part, so "a,b," gives two parts while "a,,b" gives three with an
// empty middle; empty text gives none.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator)) parts.push_back(trim(part));
    return parts;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) out.push_back(word);
    return out;
}

// Commas become blanks first, so "a, -,b" and "a - b" both give a and b.
std::vector<std::string> list_of(const std::string& text) {
    std::string spaced = text;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::vector<std::string> out;
    for (auto& word : words_of(spaced))
        if (word != "-") out.push_back(word);
    return out;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    // The separator goes before every part but the first.
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
}

std::string join_numbers(const std::vector<int>& values, const std::string& separator) {
    std::vector<std::string> parts;
    for (int value : values) parts.push_back(std::to_string(value));
    return join(parts, separator);
}

// A leading digit is refused before the letter, digit and underscore test.
bool is_identifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not one: a lead
// byte, its continuation bytes, and a code point in the range of that
// length (no overlong forms, no surrogates).
int utf8_length(const std::string& line, size_t at) {
    unsigned char lead = static_cast<unsigned char>(line[at]);
    // Leads 0xc0 and 0xc1 could only encode points below 0x80, and leads above 0xf4 only points
    // above 0x10ffff, so they count as no sequence.
    int length = lead >= 0xf0 && lead <= 0xf4   ? 4
                 : lead >= 0xe0 && lead < 0xf0 ? 3
                 : lead >= 0xc2 && lead < 0xe0 ? 2
                                               : 0;
    // A sequence cut short by the end of the line is refused.
    if (length == 0 || at + length > line.size()) return 0;
    // The mask keeps the lead's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four.
    unsigned long point = lead & (0x7f >> length);
    for (int k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(line[at + k]);
        if ((next & 0xc0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3f);
    }
    // Two-byte points need no test since a lead of at least 0xc2 gives at least 0x80; 0xe0 0x80
    // 0x80 is overlong and 0xed 0xa0 0x80 gives 0xd800, a surrogate, so both yield 0.
    bool in_range = length == 2 || (length == 3 && point >= 0x800 && (point < 0xd800 || point > 0xdfff)) ||
                    (length == 4 && point >= 0x10000 && point <= 0x10ffff);
    return in_range ? length : 0;
}

}  // namespace

void check_bytes(const std::string& line, const std::string& where) {
    for (size_t i = 0; i < line.size();) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        // NUL is tested apart from the other control bytes to get its own message; columns are
        // byte offsets plus one, not characters.
        if (c == 0) die(where, "a NUL byte at column " + std::to_string(i + 1));
        if (c < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02x", c);
            die(where, std::string("a control character ") + code + " at column " + std::to_string(i + 1));
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = utf8_length(line, i);
        if (length == 0) die(where, "invalid UTF-8 at column " + std::to_string(i + 1));
        i += length;
    }
}

std::vector<std::string> names_of(const std::string& text, const std::string& where, const std::string& what) {
    std::vector<std::string> out;
    // A cell that is blank or just "-" holds no names.
    if (trim(text).empty() || trim(text) == "-") return out;
    // The trailing comma is tested here because split drops the empty part after it.
    if (trim(text).back() == ',') die(where, "an empty name in " + what + " \"" + text + "\"");
    for (const std::string& name : split(text, ',')) {
        if (name.empty()) die(where, "an empty name in " + what + " \"" + text + "\"");
        if (name.find_first_of(" \t") != std::string::npos)
            die(where, "whitespace inside a name in " + what + " \"" + name + "\" (names are separated by commas)");
        out.push_back(name);
    }
    return out;
}

// stoi allows a sign and throws on text or out-of-range values; requiring used to cover the whole
// trimmed text refuses "13x" and "1 3".
int parse_int(const std::string& text, const std::string& where, const std::string& what) {
    std::string digits = trim(text);
    size_t used = 0;
    int value = 0;
    bool ok = !digits.empty();
    if (ok) {
        try {
            value = std::stoi(digits, &used);
        } catch (...) {
            ok = false;
        }
    }
    if (!ok || used != digits.size()) die(where, what + ": not a number: \"" + text + "\"");
    return value;
}

}  // namespace wox_gen
