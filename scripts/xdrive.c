/* A small X11 driver for scripts/host-check.sh --editor: lists windows, takes
 * PNG screenshots, and moves, clicks, drags, types, resizes and closes through
 * XTest and the window manager protocol, so that a host's GUI can be worked on
 * Xvfb without a person (xdotool and ImageMagick are not installed here).
 *   cc -O2 -o xdrive scripts/xdrive.c -lXtst -lX11 -lpng
 *   xdrive list                        id x y w h mapped depth "name" "class"
 *   xdrive find TEXT                   the mapped windows whose name holds TEXT
 *   xdrive children WIN                the mapped windows under WIN, deepest last
 *   xdrive client WIN                  the mapped windows made by WIN's X client
 *   xdrive foreign WIN                 the deepest mapped window under WIN that
 *                                      another client made (a plug-in's view)
 *   xdrive wait TEXT SECONDS           the first mapped window named so, once it is
 *   xdrive shot WIN|root FILE.png [ZOOM]  writes the picture (ZOOM times larger),
 *                                      prints its width, height and colour count
 *   xdrive colours WIN                 distinct colours in the window (up to 4096)
 *   xdrive sum WIN X Y W H             a hash of the pixels of a part of the window
 *   xdrive pixel X Y                   the colour at a point of the screen, rrggbb
 *   xdrive move X Y | click X Y [B] | dclick X Y | press B | release B
 *   xdrive drag X0 Y0 X1 Y1 [STEPS]    press 1 at the start, move in steps, release
 *   xdrive key NAME[+NAME...]          e.g. Escape, ctrl+w
 *   xdrive resize WIN W H | close WIN | geometry WIN
 *   xdrive focus [WIN]                 prints the input focus, or gives it to WIN
 * Coordinates are on the root window. Every command ends with XSync. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h> /* the resource id mask, to tell one client's windows */
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static Display* dpy;

static void fail(const char* what)
{
    fprintf(stderr, "xdrive: %s\n", what);
    exit(1);
}

static void pause_ms(int ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Windows can vanish while they are walked: their errors are expected. */
static int ignore_errors(Display* d, XErrorEvent* e)
{
    (void)d;
    (void)e;
    return 0;
}

static void window_name(Window w, char* out, size_t size)
{
    out[0] = 0;
    XTextProperty p;
    if (XGetWMName(dpy, w, &p) && p.value)
    {
        snprintf(out, size, "%s", (const char*)p.value);
        XFree(p.value);
    }
}

static void window_class(Window w, char* out, size_t size)
{
    out[0] = 0;
    XClassHint h;
    if (XGetClassHint(dpy, w, &h))
    {
        snprintf(out, size, "%s", h.res_class ? h.res_class : "");
        if (h.res_name)
            XFree(h.res_name);
        if (h.res_class)
            XFree(h.res_class);
    }
}

static int absolute(Window w, XWindowAttributes* a, int* x, int* y)
{
    if (!XGetWindowAttributes(dpy, w, a))
        return 0;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, x, y, &child);
    return 1;
}

typedef void (*visit_fn)(Window w, int depth, void* data);

static void walk(Window w, int depth, visit_fn f, void* data)
{
    f(w, depth, data);
    Window root, parent, *kids = NULL;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &kids, &n))
        return;
    for (unsigned i = 0; i < n; ++i)
        walk(kids[i], depth + 1, f, data);
    if (kids)
        XFree(kids);
}

struct match
{
    const char* text; /* NULL lists every window */
    int mapped_only;
    int quiet;
    Window found;
    unsigned long client; /* with a non-zero mask, only the windows of this client */
    unsigned long mask;
};

static void print_window(Window w, int depth, void* data)
{
    struct match* m = data;
    XWindowAttributes a;
    int x, y;
    if (!absolute(w, &a, &x, &y))
        return;
    int mapped = a.map_state == IsViewable;
    if (m->mapped_only && !mapped)
        return;
    if (m->mask && (w & ~m->mask) != m->client)
        return;
    char name[256], cls[256];
    window_name(w, name, sizeof name);
    window_class(w, cls, sizeof cls);
    if (m->text && !strstr(name, m->text))
        return;
    if (!m->found)
        m->found = w;
    if (m->quiet)
        return;
    printf("0x%lx %d %d %d %d %d %d \"%s\" \"%s\"\n", (unsigned long)w, x, y, a.width, a.height, mapped,
           depth, name, cls);
}

/* The deepest mapped window under a window that another client made: a plug-in's
 * view inside a host's window. */
struct foreign
{
    unsigned long client;
    unsigned long mask;
    int depth;
    Window found;
};

static void find_foreign(Window w, int depth, void* data)
{
    struct foreign* f = data;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable)
        return;
    if ((w & ~f->mask) != f->client && depth > f->depth)
    {
        f->depth = depth;
        f->found = w;
    }
}

static Window parse_window(const char* s)
{
    if (!strcmp(s, "root"))
        return DefaultRootWindow(dpy);
    return (Window)strtoul(s, NULL, 0);
}

static int write_png(const char* file, XImage* img, int zoom)
{
    FILE* f = fopen(file, "wb");
    if (!f)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return 0;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, img->width * zoom, img->height * zoom, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    unsigned char* row = malloc((size_t)img->width * zoom * 3);
    for (int y = 0; y < img->height * zoom; ++y)
    {
        for (int x = 0; x < img->width * zoom; ++x)
        {
            unsigned long p = XGetPixel(img, x / zoom, y / zoom);
            row[x * 3 + 0] = (p >> 16) & 0xff;
            row[x * 3 + 1] = (p >> 8) & 0xff;
            row[x * 3 + 2] = p & 0xff;
        }
        png_write_row(png, row);
    }
    free(row);
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

/* Distinct colours, counted up to a cap: a blank or one-colour window shows 1. */
static int colours(XImage* img)
{
    enum
    {
        cap = 4096
    };
    static unsigned long seen[cap];
    int n = 0;
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
        {
            unsigned long p = XGetPixel(img, x, y) & 0xffffff;
            int known = 0;
            for (int i = n - 1; i >= 0 && !known; --i)
                known = seen[i] == p;
            if (!known)
            {
                if (n == cap)
                    return n;
                seen[n++] = p;
            }
        }
    return n;
}

static XImage* grab(Window w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a))
        fail("no such window");
    if (a.map_state != IsViewable)
        fail("the window is not viewable");
    /* The root's contents include every window over it; a child's are taken from
     * the root too, so that what covers it shows as a user sees it. */
    int x, y;
    absolute(w, &a, &x, &y);
    Window root = DefaultRootWindow(dpy);
    XWindowAttributes r;
    XGetWindowAttributes(dpy, root, &r);
    int w0 = a.width, h0 = a.height;
    if (x < 0)
        w0 += x, x = 0;
    if (y < 0)
        h0 += y, y = 0;
    if (x + w0 > r.width)
        w0 = r.width - x;
    if (y + h0 > r.height)
        h0 = r.height - y;
    if (w0 <= 0 || h0 <= 0)
        fail("the window is off the screen");
    XImage* img = XGetImage(dpy, root, x, y, (unsigned)w0, (unsigned)h0, AllPlanes, ZPixmap);
    if (!img)
        fail("XGetImage failed");
    return img;
}

static void button(int b, int down)
{
    XTestFakeButtonEvent(dpy, (unsigned)b, down, CurrentTime);
    XSync(dpy, False);
}

static void move(int x, int y)
{
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
    XSync(dpy, False);
}

static void key(const char* spec)
{
    char buf[256];
    snprintf(buf, sizeof buf, "%s", spec);
    KeyCode codes[8];
    int n = 0;
    for (char* part = strtok(buf, "+"); part && n < 8; part = strtok(NULL, "+"))
    {
        const char* name = part;
        if (!strcmp(part, "ctrl"))
            name = "Control_L";
        else if (!strcmp(part, "shift"))
            name = "Shift_L";
        else if (!strcmp(part, "alt"))
            name = "Alt_L";
        KeySym s = XStringToKeysym(name);
        if (s == NoSymbol)
            fail("unknown key name");
        codes[n++] = XKeysymToKeycode(dpy, s);
    }
    for (int i = 0; i < n; ++i)
        XTestFakeKeyEvent(dpy, codes[i], True, CurrentTime);
    for (int i = n - 1; i >= 0; --i)
        XTestFakeKeyEvent(dpy, codes[i], False, CurrentTime);
    XSync(dpy, False);
}

static void close_window(Window w)
{
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        fail("usage: see the head of scripts/xdrive.c");
    dpy = XOpenDisplay(NULL);
    if (!dpy)
        fail("cannot open the display");
    XSetErrorHandler(ignore_errors);
    const char* cmd = argv[1];
#define NEED(n)                                                                                              \
    do                                                                                                       \
    {                                                                                                        \
        if (argc < (n) + 2)                                                                                  \
            fail("too few arguments");                                                                       \
    } while (0)
    if (!strcmp(cmd, "list"))
    {
        struct match m = {.text = NULL};
        walk(DefaultRootWindow(dpy), 0, print_window, &m);
    }
    else if (!strcmp(cmd, "find"))
    {
        NEED(1);
        struct match m = {.text = argv[2], .mapped_only = 1};
        walk(DefaultRootWindow(dpy), 0, print_window, &m);
        return m.found ? 0 : 1;
    }
    else if (!strcmp(cmd, "children"))
    {
        NEED(1);
        struct match m = {.mapped_only = 1};
        walk(parse_window(argv[2]), 0, print_window, &m);
    }
    else if (!strcmp(cmd, "client"))
    {
        NEED(1);
        unsigned long mask = dpy->resource_mask;
        struct match m = {.mapped_only = 1, .client = parse_window(argv[2]) & ~mask, .mask = mask};
        walk(DefaultRootWindow(dpy), 0, print_window, &m);
    }
    else if (!strcmp(cmd, "foreign"))
    {
        NEED(1);
        Window top = parse_window(argv[2]);
        struct foreign f = {top & ~dpy->resource_mask, dpy->resource_mask, -1, 0};
        walk(top, 0, find_foreign, &f);
        if (!f.found)
            return 1;
        printf("0x%lx\n", (unsigned long)f.found);
    }
    else if (!strcmp(cmd, "wait"))
    {
        NEED(2);
        double limit = atof(argv[3]);
        for (double t = 0; t <= limit; t += 0.2)
        {
            struct match m = {.text = argv[2], .mapped_only = 1, .quiet = 1};
            walk(DefaultRootWindow(dpy), 0, print_window, &m);
            if (m.found)
            {
                printf("0x%lx\n", (unsigned long)m.found);
                return 0;
            }
            pause_ms(200);
        }
        return 1;
    }
    else if (!strcmp(cmd, "shot"))
    {
        NEED(2);
        XImage* img = grab(parse_window(argv[2]));
        int zoom = argc > 4 ? atoi(argv[4]) : 1;
        if (zoom < 1 || zoom > 8)
            fail("the zoom is 1 to 8");
        if (!write_png(argv[3], img, zoom))
            fail("cannot write the PNG");
        printf("%d %d %d\n", img->width, img->height, colours(img));
        XDestroyImage(img);
    }
    else if (!strcmp(cmd, "colours"))
    {
        NEED(1);
        XImage* img = grab(parse_window(argv[2]));
        printf("%d\n", colours(img));
        XDestroyImage(img);
    }
    else if (!strcmp(cmd, "sum"))
    {
        NEED(5);
        Window w = parse_window(argv[2]);
        XWindowAttributes a;
        int x, y;
        if (!absolute(w, &a, &x, &y) || a.map_state != IsViewable)
            fail("the window is not viewable");
        XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x + atoi(argv[3]), y + atoi(argv[4]),
                                (unsigned)atoi(argv[5]), (unsigned)atoi(argv[6]), AllPlanes, ZPixmap);
        if (!img)
            fail("XGetImage failed");
        unsigned long long h = 1469598103934665603ull; /* FNV-1a over the RGB of each pixel */
        for (int j = 0; j < img->height; ++j)
            for (int i = 0; i < img->width; ++i)
            {
                unsigned long p = XGetPixel(img, i, j) & 0xffffff;
                for (int k = 0; k < 3; ++k)
                    h = (h ^ ((p >> (8 * k)) & 0xff)) * 1099511628211ull;
            }
        printf("%016llx\n", h);
        XDestroyImage(img);
    }
    else if (!strcmp(cmd, "pixel"))
    {
        NEED(2);
        XImage* img =
            XGetImage(dpy, DefaultRootWindow(dpy), atoi(argv[2]), atoi(argv[3]), 1, 1, AllPlanes, ZPixmap);
        if (!img)
            fail("XGetImage failed");
        printf("%06lx\n", XGetPixel(img, 0, 0) & 0xffffff);
        XDestroyImage(img);
    }
    else if (!strcmp(cmd, "focus"))
    {
        if (argc > 2)
        {
            /* What a window manager does when a window is clicked. */
            XSetInputFocus(dpy, parse_window(argv[2]), RevertToParent, CurrentTime);
            XSync(dpy, False);
        }
        else
        {
            Window w;
            int revert;
            XGetInputFocus(dpy, &w, &revert);
            printf("0x%lx\n", (unsigned long)w);
        }
    }
    else if (!strcmp(cmd, "geometry"))
    {
        NEED(1);
        XWindowAttributes a;
        int x, y;
        if (!absolute(parse_window(argv[2]), &a, &x, &y))
            fail("no such window");
        printf("%d %d %d %d %d\n", x, y, a.width, a.height, a.map_state == IsViewable);
    }
    else if (!strcmp(cmd, "move"))
    {
        NEED(2);
        move(atoi(argv[2]), atoi(argv[3]));
    }
    else if (!strcmp(cmd, "click") || !strcmp(cmd, "dclick"))
    {
        NEED(2);
        int b = argc > 4 ? atoi(argv[4]) : 1;
        move(atoi(argv[2]), atoi(argv[3]));
        pause_ms(50);
        for (int i = 0; i < (cmd[0] == 'd' ? 2 : 1); ++i)
        {
            button(b, True);
            pause_ms(30);
            button(b, False);
            pause_ms(60);
        }
    }
    else if (!strcmp(cmd, "press") || !strcmp(cmd, "release"))
    {
        NEED(1);
        button(atoi(argv[2]), cmd[0] == 'p');
    }
    else if (!strcmp(cmd, "drag"))
    {
        NEED(4);
        int x0 = atoi(argv[2]), y0 = atoi(argv[3]), x1 = atoi(argv[4]), y1 = atoi(argv[5]);
        int steps = argc > 6 ? atoi(argv[6]) : 10;
        if (steps < 1)
            steps = 1;
        move(x0, y0);
        pause_ms(80);
        button(1, True);
        pause_ms(80);
        for (int i = 1; i <= steps; ++i)
        {
            move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
            pause_ms(40);
        }
        pause_ms(80);
        button(1, False);
    }
    else if (!strcmp(cmd, "key"))
    {
        NEED(1);
        key(argv[2]);
    }
    else if (!strcmp(cmd, "resize"))
    {
        NEED(3);
        XResizeWindow(dpy, parse_window(argv[2]), (unsigned)atoi(argv[3]), (unsigned)atoi(argv[4]));
        XSync(dpy, False);
    }
    else if (!strcmp(cmd, "close"))
    {
        NEED(1);
        close_window(parse_window(argv[2]));
    }
    else
    {
        fail("unknown command");
    }
    XCloseDisplay(dpy);
    return 0;
}
