// The application of appwarden's macOS end-to-end test: an AppKit application
// without a window (its bundle's LSUIElement keeps it out of the Dock too)
// that runs until the system asks it to quit (the Quit event that
// NSRunningApplication terminate sends, which NSApplication answers by
// terminating). Built and run on macOS only.
#import <AppKit/AppKit.h>

int main() {
  @autoreleasepool {
    [[NSApplication sharedApplication] run];
  }
  return 0;
}
