#pragma once

// The sign-in form's own rules, in one place for every form that sets a phone or a password someone
// signs in with (the login, the password change, staff accounts): a number or a password that one of
// them took must be one the sign-in takes.

#include <QString>

// The password rule of the sign-in form: at least 6 characters, only Latin letters and digits, at
// least one of each. A password set anywhere in the program must pass it, or its owner could not
// sign in with it.
bool passesLoginPasswordRule(const QString &password);

// A whole number as the sign-in sends it: an optional "+", a first digit from 1 to 9, then 6 to 14
// digits (7 to 15 digits in all).
bool isDialablePhone(const QString &phone);
