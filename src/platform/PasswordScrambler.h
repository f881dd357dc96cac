#pragma once

#include <string>
#include <string_view>

// The password is kept in the settings file in a scrambled form: each byte
// plus a key character, written as two characters from '!' (33) to '@' (64).
// This only keeps the password from being read at a glance; the file's
// owner-only mode is what protects it.

// The key the build was configured with: 9 printable characters, no blank.
std::string_view ScrambleKey();

// Twice as long as plain; every character has a code from 33 to 64.
std::string ScramblePassword(std::string_view plain);
std::string ScramblePassword(std::string_view plain, std::string_view key);

// Half as long as scrambled, rounded down. Never fails: a text that was not
// made by ScramblePassword gives meaningless bytes, and an odd last character
// is ignored.
std::string UnscramblePassword(std::string_view scrambled);
std::string UnscramblePassword(std::string_view scrambled, std::string_view key);
