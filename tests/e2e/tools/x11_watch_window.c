/* Follows the first top-level window of the given name, listening from before the program
 * starts, so that a window living only a fraction of a second is still seen. Prints one
 * line per step: "watching" once it listens; "<id> <width> <height>" when the window is
 * mapped, with the size it had then; then "presented" once most of the window is bright
 * (the black of an unpainted window gave way to presented frames) or "destroyed" when the
 * window goes without that. Usage: x11_watch_window <name> */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define MAX_WINDOWS 256

typedef struct {
  Window id;
  int width;
  int height;
  int named;  /* its name is the one looked for */
  int mapped;
} Tracked;

static Tracked tracked[MAX_WINDOWS];
static int trackedCount;

/* A window may be destroyed between its event and our request about it. */
static int IgnoreErrors(Display* display, XErrorEvent* error) {
  (void)display;
  (void)error;
  return 0;
}

static Tracked* Find(Window id) {
  for (int i = 0; i < trackedCount; i++) {
    if (tracked[i].id == id) return &tracked[i];
  }
  return NULL;
}

static int HasName(Display* display, Window id, const char* name) {
  char* current = NULL;
  int same = XFetchName(display, id, &current) && current && strcmp(current, name) == 0;
  if (current) XFree(current);
  return same;
}

/* Properties set before we listened to the new window are read once it is listened to. */
static void Track(Display* display, const XCreateWindowEvent* created, const char* name) {
  if (trackedCount == MAX_WINDOWS) return;
  Tracked* window = &tracked[trackedCount++];
  memset(window, 0, sizeof *window);
  window->id = created->window;
  window->width = created->width;
  window->height = created->height;
  XSelectInput(display, created->window, PropertyChangeMask);
  window->named = HasName(display, created->window, name);
}

static int Report(const Tracked* window) {
  if (!window || !window->named || !window->mapped) return 0;
  printf("0x%lx %d %d\n", window->id, window->width, window->height);
  fflush(stdout);
  return 1;
}

/* Samples a grid of the window's pixels; an image that cannot be read (the window is
 * going) counts as not bright. */
static int MostlyBright(Display* display, const Tracked* window) {
  XImage* image = XGetImage(display, window->id, 0, 0, window->width, window->height, AllPlanes, ZPixmap);
  if (!image) return 0;
  int samples = 0, bright = 0;
  for (int y = 0; y < window->height; y += 16) {
    for (int x = 0; x < window->width; x += 16) {
      unsigned long pixel = XGetPixel(image, x, y);
      unsigned long red = (pixel & image->red_mask) * 255 / image->red_mask;
      unsigned long green = (pixel & image->green_mask) * 255 / image->green_mask;
      unsigned long blue = (pixel & image->blue_mask) * 255 / image->blue_mask;
      samples++;
      if (red + green + blue > 3 * 128) bright++;
    }
  }
  XDestroyImage(image);
  return samples > 0 && bright * 2 > samples;
}

static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

/* Looks at the window's pixels every tenth of a second until they are bright or the window
 * is destroyed. */
static void Follow(Display* display, const Tracked* window) {
  int fd = ConnectionNumber(display);
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == DestroyNotify && event.xdestroywindow.window == window->id) {
        printf("destroyed\n");
        return;
      }
    }
    if (MostlyBright(display, window)) {
      printf("presented\n");
      return;
    }
    double until = Seconds() + 0.1;
    for (double left = 0.1; left > 0 && !XPending(display); left = until - Seconds()) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      struct timeval wait = {0, (long)(left * 1e6)};
      if (select(fd + 1, &readable, NULL, NULL, &wait) > 0) break;
    }
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <window name>\n", argv[0]);
    return 2;
  }
  const char* name = argv[1];
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "x11_watch_window: cannot open display\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  printf("watching\n");
  fflush(stdout);

  Tracked* window = NULL;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    window = NULL;
    switch (event.type) {
      case CreateNotify:
        if (event.xcreatewindow.parent == DefaultRootWindow(display)) Track(display, &event.xcreatewindow, name);
        window = Find(event.xcreatewindow.window);
        break;
      case ConfigureNotify:
        window = Find(event.xconfigure.window);
        if (window && !window->mapped) {
          window->width = event.xconfigure.width;
          window->height = event.xconfigure.height;
        }
        break;
      case MapNotify:
        window = Find(event.xmap.window);
        if (window) window->mapped = 1;
        break;
      case PropertyNotify:
        window = Find(event.xproperty.window);
        if (window && event.xproperty.atom == XA_WM_NAME) window->named = HasName(display, window->id, name);
        break;
    }
    if (Report(window)) break;
  }
  Follow(display, window);
  fflush(stdout);
  XCloseDisplay(display);
  return 0;
}
