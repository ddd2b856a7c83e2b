// The plain byte-at-a-time scan, the readable definition of the behaviour, for any sink.
#ifndef KORVANE_SCALAR_SCAN_H
#define KORVANE_SCALAR_SCAN_H

#include "scan.h"
#include "sinks.h"

namespace korvane {

template <typename Sink>
void scan_scalar_into(char* text, Sink& sink) {
  if (text == nullptr)
    return;
  char* p = text;
  for (;;) {
    while (*p == ',')
      ++p;
    if (*p == '\0')
      return;
    const char* token = p;
    while (*p != ',' && *p != '\0')
      ++p;
    const bool ends_at_comma = *p == ',';
    if (ends_at_comma)
      *p = '\0';
    sink.add(parse_token(token, p));
    if (!ends_at_comma)
      return;
    ++p;
  }
}

}  // namespace korvane

#endif  // KORVANE_SCALAR_SCAN_H
