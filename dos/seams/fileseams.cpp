// The drives' start state of fileseams.h. Only tests refer to it, so no
// program links it in.
#include "dos/files/fileseams.h"

void drvreset()
{
    drvstate::curdrive = 0;
    drvstate::started = false;
    drvstate::startdir.clear();
    for (auto& d : drvstate::curdirs)
        d.clear();
}
