// The desktop viewer's process entry.
#include "viewer/ViewerMain.h"

int main(int argc, char** argv) {
    return vd::viewer::viewerMain(argc, argv);
}
