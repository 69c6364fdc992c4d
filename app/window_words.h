// The window's own words beside its status texts, in Polish, the same in
// both windows: the names of its boxes as its labels show them, what a send
// carried otherwise than typed, and the status line a click leaves with its
// reason or warning after the status text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "window_layout.h"

namespace kwv {

// A box as the window names it: "Adres", "Adres Nowy", "Korekta T2" (its
// label), "Nazwa T2", "Info", "Wiersz 3: tekst" (its place).
std::string boxLabel(std::string_view box);

// The value that goes out instead of what was typed, as the window and
// kwvctl both say it: a number as the device reads it ("-128", "44"), a
// cut text as the characters that go out.
std::string sentValue(const SentOtherwise& sent);

// "Adres Nowy 300 wysłano jako 44", "Adres „5a” wysłano jako 1",
// "Nazwa T2 „Zbiornik główny wody” wysłano jako „Zbiornik gło”".
std::string sentOtherwiseWords(const SentOtherwise& sent);

// What the status line shows after a click: the status text first, exactly,
// then what the technician must know of it.
struct StatusLine {
  std::string text;
  StatusTone tone = StatusTone::Done;
};

// The status text, then " — " and what it acted on (a file's name) where
// given, then " — " and the details where there are any, "uwaga: " leading
// them after a warning and "; " between them: "Odczytano dane do pliku ...
// — site.kwv — uwaga: odczytany jako UTF-8 ...".
StatusLine statusLine(std::string_view status, StatusTone tone, std::string_view subject,
                      const std::vector<std::string>& details);

}  // namespace kwv
