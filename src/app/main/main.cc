// The process entry: hands the command line to the application.
#include "app/ApplicationMain.h"

int main(int argc, char** argv) {
    return vd::applicationMain(argc, argv);
}
