/* Preloaded into the program with the window front end (LD_PRELOAD), it watches the SDL calls
 * that show how the window keeps up while an engine runs: every SDL_RenderPresent (frames and
 * the gaps between them), the first "a" key event the program takes from SDL_PollEvent (the
 * abort key) and the first SDL_WaitEventTimeout after it (the busy loop has ended and a menu
 * waits). At exit it writes one line of figures to the file named by MORVIK_FRAME_PROBE. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* SDL's own function. The program loads SDL inside a module of its own, out of RTLD_NEXT's sight
 * when nothing else has loaded it. */
static void* Real(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (sdl) f = dlsym(sdl, name);
  }
  if (!f) abort();
  return f;
}

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* Wall-clock times of the frames presented before the abort key was taken. */
#define MAX_FRAMES 65536
static double frame_at[MAX_FRAMES];
static long frames;
static double abort_seen, idle_after_abort;

void SDL_RenderPresent(SDL_Renderer* renderer) {
  static void (*real)(SDL_Renderer*);
  if (!real) real = (void (*)(SDL_Renderer*))Real("SDL_RenderPresent");
  real(renderer);
  if (abort_seen == 0 && frames < MAX_FRAMES) frame_at[frames++] = Now();
}

int SDL_PollEvent(SDL_Event* event) {
  static int (*real)(SDL_Event*);
  if (!real) real = (int (*)(SDL_Event*))Real("SDL_PollEvent");
  const int got = real(event);
  if (got && event && abort_seen == 0 && event->type == SDL_TEXTINPUT && event->text.text[0] == 'a') abort_seen = Now();
  return got;
}

int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
  static int (*real)(SDL_Event*, int);
  if (!real) real = (int (*)(SDL_Event*, int))Real("SDL_WaitEventTimeout");
  if (abort_seen > 0 && idle_after_abort == 0) idle_after_abort = Now();
  return real(event, timeout);
}

/* Over the `span` seconds before the abort key: frames a second and the longest gap between
 * two frames. */
__attribute__((destructor)) static void Report(void) {
  const char* path = getenv("MORVIK_FRAME_PROBE");
  if (!path || abort_seen == 0) return;
  const char* span_text = getenv("MORVIK_FRAME_PROBE_SPAN");
  const double span = span_text ? atof(span_text) : 10.0;
  long counted = 0;
  double longest_gap = 0, previous = abort_seen - span;
  for (long i = 0; i < frames; ++i) {
    if (frame_at[i] < abort_seen - span) continue;
    if (frame_at[i] - previous > longest_gap) longest_gap = frame_at[i] - previous;
    previous = frame_at[i];
    ++counted;
  }
  if (abort_seen - previous > longest_gap) longest_gap = abort_seen - previous;
  FILE* f = fopen(path, "w");
  if (!f) return;
  /* Times are seconds since the epoch, to compare with when the key was sent. */
  fprintf(f, "fps=%.1f longest_gap_ms=%.1f abort_seen=%.6f idle_after_abort=%.6f\n", counted / span,
          1e3 * longest_gap, abort_seen, idle_after_abort);
  fclose(f);
}
