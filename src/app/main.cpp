#include <cstdlib>

#include "app/run.h"

int main() {
  // Workers may still be inside an action when the program ends. Ending the process here,
  // without running static destructors, keeps them from meeting objects already torn down.
  std::_Exit(runApp());
}
