// vanta: the program's entry; start-up, the loop and shutdown live in app/startup.
#include "app/startup.h"

int main(int argc, char** argv) { return vanta::app::Main(argc, argv); }
