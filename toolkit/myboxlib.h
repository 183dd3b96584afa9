// A light grey box with a double-line frame and a drop shadow.
//
// Nothing in the toolkit fails.
#pragma once

// Leaves the whole screen as the window, black on light grey, the cursor
// after the bottom shadow.
void mywindow1(int left, int top, int right, int bot);
