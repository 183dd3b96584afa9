// Text cursor shape.
//
// Nothing in the toolkit fails.
#pragma once

void cursoff();  // hide the cursor; its position does not change
void curson();   // show it in the shape of the current text mode
