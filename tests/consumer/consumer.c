/* Links the installed library and checks one call: exits 0 and prints the mean when right. */
#include <stdio.h>
#include <string.h>

#include "Korvane.h"

int main(void) {
  static const char split[] = {'7', 0, '8', 0, '9', 0};
  char text[] = "7,8,9";
  int32_t mean = GetImdbAtlag(text, 3);
  printf("%d\n", (int)mean);
  return mean == 8 && memcmp(text, split, sizeof text) == 0 ? 0 : 1;
}
