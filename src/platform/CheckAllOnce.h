#pragma once

#include <QString>

#include <cstdio>

class IPasswordVault;
class TProviderPresets;

// "pelorin --check": every account of the settings file checked once, all
// at the same time, one line each on out, tab-separated:
//   name  messages  new  outcome
// (messages "-" when the account did not answer; the outcome with its
// reason then). What was seen is kept in the state file, as the window's
// checks keep it. 0 when every account answered, else 1. Runs the event
// loop of the QCoreApplication that exists. An OAuth2 account takes its
// token from the refresh token in the vault; no browser is opened.
int CheckAllOnce(const QString &settingsPath, const QString &statePath, const TProviderPresets &presets,
                 IPasswordVault *vault, std::FILE *out, std::FILE *errors);
