/* Test equipment for the Windows tests under 32-bit Wine, never part of DRAK: Wine's odbc32
 * hands the Windows program's ODBC calls to the host's unixODBC and mdbtools' ODBC driver, which
 * receives the database as the program wrote it ("C:\...\HypDatabase.mdb", maybe with "\\?\"
 * in front) and cannot open a Windows path. Preloaded into Wine (LD_PRELOAD), this mdb_open
 * turns such a path into the Linux path through the prefix's dosdevices links ("c:" -> drive_c,
 * "z:" -> /), each name found in any letter case as Windows finds it, and hands it to libmdb's
 * own mdb_open.
 *
 * Built without the i386 C library's headers (a 64-bit host has none):
 *   gcc -m32 -shared -fPIC -nostdlib -fno-stack-protector -O2 -o wine-mdb-paths.so wine-mdb-paths.c */
typedef struct MdbHandle MdbHandle;
typedef MdbHandle* (*OpenFn)(const char*, int);
extern void* dlopen(const char* file, int mode);
extern void* dlsym(void* handle, const char* name);
extern char* getenv(const char* name);
extern void* opendir(const char* name);
extern void* readdir64(void* dir);
extern int closedir(void* dir);
#define RTLD_NOW 2
/* struct dirent64 of the i386 C library: d_ino, d_off (8 bytes each), d_reclen, d_type, d_name. */
#define DIRENT_NAME_AT 19

static char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

/* Whether the first n characters of a equal the name b, ignoring ASCII case. */
static int SameName(const char* a, int n, const char* b) {
  int i = 0;
  for (; i < n; ++i)
    if (!b[i] || Lower(a[i]) != Lower(b[i])) return 0;
  return b[i] == 0;
}

static int Append(char* out, int at, int size, const char* text) {
  while (*text && at < size - 1) out[at++] = *text++;
  out[at] = 0;
  return at;
}

MdbHandle* mdb_open(const char* name, int flags) {
  static OpenFn real;
  if (!real) real = (OpenFn)dlsym(dlopen("libmdb.so.3", RTLD_NOW), "mdb_open");
  const char* p = name;
  const char* prefix = getenv("WINEPREFIX");
  if (p[0] == '\\' && p[1] == '\\' && p[2] == '?' && p[3] == '\\') p += 4;
  char letter = p[0];
  if (letter >= 'A' && letter <= 'Z') letter = (char)(letter - 'A' + 'a');
  if (!prefix || letter < 'a' || letter > 'z' || p[1] != ':' || p[2] != '\\')
    return real(name, flags);
  char path[8192];
  const char drive[] = {'/', 'd', 'o', 's', 'd', 'e', 'v', 'i', 'c', 'e', 's', '/', letter, ':', 0};
  int at = Append(path, 0, sizeof path, prefix);
  at = Append(path, at, sizeof path, drive);
  /* Each name of the rest: the spelling on the disk when one differs only in letter case. */
  for (p += 2; *p;) {
    while (*p == '\\') ++p;
    int n = 0;
    while (p[n] && p[n] != '\\') ++n;
    if (!n) break;
    const char* spelled = 0;
    void* dir = opendir(path);
    if (dir) {
      for (char* e; (e = (char*)readdir64(dir));)
        if (SameName(p, n, e + DIRENT_NAME_AT)) {
          spelled = e + DIRENT_NAME_AT;
          break;
        }
    }
    at = Append(path, at, sizeof path, "/");
    if (spelled) {
      at = Append(path, at, sizeof path, spelled);
    } else {
      for (int i = 0; i < n && at < (int)sizeof path - 1; ++i) path[at++] = p[i];
      path[at] = 0;
    }
    if (dir) closedir(dir);
    p += n;
  }
  return real(path, flags);
}
