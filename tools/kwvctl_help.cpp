// kwvctl's help.
#include <iostream>

#include "box_names.h"
#include "kwvctl.h"

namespace kwvctl {
namespace {

// Opens without a line break and ends with one, so the next piece starts on a fresh line.
constexpr const char* kUsage = R"(Usage:
  kwvctl [OPTIONS] ACTION [BOX=TEXT ...]
  kwvctl [OPTIONS] save FILE [BOX=TEXT ...]
  kwvctl [OPTIONS] load FILE
  kwvctl --list-ports
)";

// KWV_TITLE has to be a macro that gives a string literal: the raw string is closed and reopened
// around it so that the compiler joins the three. The options heading comes last because kPortHelp
// supplies the first rows under it.
constexpr const char* kHelpBody = R"(
Sends the frame of one button of the )" KWV_TITLE R"( window to the
device, exactly as a click on that button does: open the port, write the
frame, close the port. Every box starts with the text the window starts with.

"save" writes the fourteen configuration boxes to a .kwv file as the
window's diskette button does; "load" prints what a .kwv file puts in them
(a status line, then a BOX=TEXT line a box; -q leaves the status out).

Actions:
  rowR.digits     first ">" of field row R (1..6): its pair and single box
  rowR.text       second ">" of field row R: its 12-character text
  rowR.number     third ">" of field row R: its six-digit box
  header.digits   two-digit field (SpeedButton20)
  header.text     24-character text (SpeedButton22)
  header.number   six-digit field (SpeedButton23)
  autotest        "Auto Test": three pseudo-random digits (SpeedButton21)
  eeprom          "Zapisz EEPROM >": the configuration frame (SpeedButton19)
  SpeedButton1 .. SpeedButton23   the button of that name

Options (anywhere before "--"; --opt=VALUE and --opt VALUE alike):
)";

// What each platform calls its ports and how a run stops early.
#ifdef _WIN32
constexpr const char* kPortHelp =
    R"(  -p, --port NAME      the port box, default COM1: a COM port by its name
                       (COM3, COM12; COM3: alike) or as \\.\COM12
)";

// /? and -? stand only in this branch, matching the scan in parseOptions() that is built under the
// same _WIN32 test.
constexpr const char* kHelpOption = "  -h, --help, /?, -?   show this text\n";

// Both numbers are the same 32 bits: 0xC000013A is 3221225786 unsigned, and less 4294967296 it is
// -1073741510. The rows carry on the exit status table of kHelpTail, so they take its indent and
// no heading.
constexpr const char* kStopHelp =
    R"(  -1073741510 (0xC000013A)  stopped by Ctrl+C or Ctrl+Break, after the frame
     in progress
)";

constexpr const char* kPortExamples = R"(  kwvctl --port COM3 --address 5 row1.text row1.text="Łódź"
  kwvctl --port \\.\COM12 --repeat 10 --wait 5 autotest
  kwvctl --load site.kwv --port COM3 --strict eeprom
  kwvctl --json --port COM3 header.text header.text="Linia 3"
)";
#else
// Both branches must define the same four names, since printHelp() uses them without a platform
// test. By the COMn rule given here the default COM1 is /dev/ttyS0.
constexpr const char* kPortHelp =
    R"(  -p, --port NAME      the port box, default COM1: a path (/dev/ttyUSB0,
                       ./link), a name under /dev (ttyUSB0,
                       serial/by-id/...), or COMn for /dev/ttyS(n-1)
)";

constexpr const char* kHelpOption = "  -h, --help           show this text\n";

// The usual shell numbering, 128 plus the signal: SIGINT is 2, SIGTERM 15 and SIGHUP 1.
constexpr const char* kStopHelp =
    R"(  130, 143, 129  stopped by SIGINT, SIGTERM or SIGHUP, after the frame in
     progress
)";

constexpr const char* kPortExamples =
    R"(  kwvctl --port ttyUSB0 --address 5 row1.text row1.text="Łódź"
  kwvctl --port /dev/ttyUSB0 --repeat 10 --wait 5 autotest
  kwvctl --load site.kwv --port ttyUSB0 --strict eeprom
  kwvctl --json --port ttyUSB0 header.text header.text="Linia 3"
)";
#endif

// The limits are typed here and again in parseOptions(), which holds --wait to 0..86400 and
// --repeat to 1 and up; change both places together.
constexpr const char* kOptionsHelp =
    R"(  -a, --address N      the device address, 0..255: decimal, or hexadecimal
                       as $1F, x1F or 0x1F (default 0)
  -l, --load FILE      fill the configuration boxes from a .kwv file first
  -n, --dry-run        open no port; print each frame as hexadecimal bytes
  -r, --repeat N       press the button N times (Auto Test digits go on)
  -w, --wait SECONDS   while the port is busy, try again every 100 ms for up
                       to SECONDS, 0..86400 (each press waits anew)
  -j, --json           one JSON object a line for each press, save or load,
                       in place of the status lines
  -q, --quiet          print only errors (and the frames of a dry run and
                       the boxes of a load)
  -v, --verbose        also print each frame sent, in hexadecimal, with its
                       port and the time the send took (on standard error)
      --strict         make every warning a usage error, and send nothing:
                       a text cut, a number its byte cannot take, a file
                       without a byte-order mark read as UTF-8
      --list-ports     list the serial ports, and whether this user may open
                       them (with --json, one object a port)
)";

// By the low-8-bits rule, 300 in a number box goes out as 44 (0x12C keeps 0x2C).
constexpr const char* kOptionsTail = R"(  -V, --version        show the version

Boxes: BOX=TEXT sets a box before the press, by its name or its Edit
number; the text is taken as the window would take it, and the action must
read the box. What goes out otherwise than typed is sent as the window
sends it, with a warning on standard error: a text longer than its field
(cut), a number box whose text is no number (its default is sent) or does
not fit its byte (its low 8 bits are sent; an address takes 0..255, a
correction -128..127). A file loaded by "load" or --load that has no
byte-order mark but whose letters are UTF-8 is read as UTF-8, with a
warning; a save into it keeps it UTF-8.
)";

constexpr const char* kHelpTail = R"(
Exit status:
  0  every frame went out (or the file was saved or loaded)
  1  the port did not open (the reason is on standard error), or the file
     could not be saved or loaded
  2  usage error
  3  a frame did not go out whole (the write failed, was short or timed out)
)";

// None of these needs a port, so they suit both platforms. In the last one --load fills the boxes
// before t2.name replaces one; without it the others would be saved with the window's starting
// texts.
constexpr const char* kExamples = R"(  kwvctl --dry-run eeprom t1.name=Kocioł t1.correction=-5
  kwvctl save site.kwv new-address=7 t1.name="Piec 1"
  kwvctl --load site.kwv save site.kwv t2.name="Piec 2"   (the other boxes stay)
)";

}  // namespace

// Puts nothing between most pieces, so each must end with its own line break, and their order is
// the layout: kHelpOption falls between the other options, and kStopHelp ends the status table.
void printHelp() {
  std::cout << kUsage << kHelpBody << kPortHelp << kOptionsHelp << kHelpOption << kOptionsTail
            << kwv::boxTable() << kHelpTail << kStopHelp << "\nExamples:\n"
            << kPortExamples << kExamples;
}

}  // namespace kwvctl
