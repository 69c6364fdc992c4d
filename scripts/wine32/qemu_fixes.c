/* Preloaded into the 32-bit Wine processes that qemu-i386 7.2 runs, to mend
 * two faults of that qemu which 32-bit Wine trips over:
 *
 * - qemu takes MAP_FIXED_NOREPLACE as a mere hint and maps elsewhere, so
 *   Wine's reservation of its address space wanders through tens of
 *   thousands of mmap calls (a minute and more a process start). Here a
 *   mapping asked for with it lands at its address or fails with EEXIST,
 *   and one that would reach above the guest's address space
 *   (QEMU_RESERVED_VA) fails at once with ENOMEM.
 * - qemu puts trap number -1 into every signal frame, and 32-bit Wine tells
 *   a page fault from other faults by that number, so every fault ends the
 *   process. Here Wine's handlers of the fault signals are wrapped, and the
 *   trap number is filled in from the signal and its code first.
 *
 * Built with -m32 -nostdlib: it declares the few libc functions it calls
 * itself and needs no 32-bit headers. */

typedef unsigned int Size;
typedef unsigned int Address;

enum {
  kMapFixed = 0x10,
  kMapFixedNoReplace = 0x100000,
  kEexist = 17,
  kEnomem = 12,
};
#define MAP_FAILED_ ((void*)-1)
#define RTLD_NEXT_ ((void*)-1)

extern void* dlsym(void*, const char*);
extern int* __errno_location(void);
extern char* getenv(const char*);
extern unsigned long strtoul(const char*, char**, int);

typedef void* (*MmapFunction)(void*, Size, int, int, int, long);
typedef void* (*Mmap64Function)(void*, Size, int, int, int, long long);
typedef int (*MunmapFunction)(void*, Size);

static MmapFunction realMmap;
static Mmap64Function realMmap64;
static MunmapFunction realMunmap;
static unsigned long long addressSpaceTop;

static void findRealFunctions(void) {
  if (realMmap) return;
  const char* reserved = getenv("QEMU_RESERVED_VA");
  realMmap = (MmapFunction)dlsym(RTLD_NEXT_, "mmap");
  realMmap64 = (Mmap64Function)dlsym(RTLD_NEXT_, "mmap64");
  realMunmap = (MunmapFunction)dlsym(RTLD_NEXT_, "munmap");
  addressSpaceTop = reserved ? strtoul(reserved, 0, 0) : 0xffff0000u;
}

static int asksNoReplace(int flags) { return (flags & kMapFixedNoReplace) && !(flags & kMapFixed); }

static void* failWith(int error) {
  *__errno_location() = error;
  return MAP_FAILED_;
}

/* The mapping made without the flag, kept only where it was asked for. */
static void* keptAt(void* wanted, Size length, void* got) {
  if (got != MAP_FAILED_ && got != wanted) {
    realMunmap(got, length);
    return failWith(kEexist);
  }
  return got;
}

void* mmap(void* address, Size length, int protection, int flags, int file, long offset) {
  findRealFunctions();
  if (!asksNoReplace(flags)) return realMmap(address, length, protection, flags, file, offset);
  if ((unsigned long long)(Address)address + length > addressSpaceTop) return failWith(kEnomem);
  return keptAt(address, length,
                realMmap(address, length, protection, flags & ~kMapFixedNoReplace, file, offset));
}

void* mmap64(void* address, Size length, int protection, int flags, int file, long long offset) {
  findRealFunctions();
  if (!asksNoReplace(flags)) return realMmap64(address, length, protection, flags, file, offset);
  if ((unsigned long long)(Address)address + length > addressSpaceTop) return failWith(kEnomem);
  return keptAt(address, length,
                realMmap64(address, length, protection, flags & ~kMapFixedNoReplace, file, offset));
}

enum {
  kSigIll = 4,
  kSigTrap = 5,
  kSigBus = 7,
  kSigFpe = 8,
  kSigSegv = 11,
  kSaSigInfo = 4,
  kWrappedSignals = 32,
};

/* glibc's struct sigaction on i386. */
struct SignalAction {
  void (*handler)(int, void*, void*);
  unsigned int mask[32];
  int flags;
  void (*restorer)(void);
};
typedef int (*SigactionFunction)(int, const struct SignalAction*, struct SignalAction*);

static SigactionFunction realSigaction;
static void (*wineHandlers[kWrappedSignals])(int, void*, void*);

/* The trap number that the processor gives for a signal: si_code is the
 * third int of siginfo_t, and the trap number the 13th register of the
 * ucontext's general registers, which start 20 bytes in. */
static void fillInTrapNumber(int signal, void* info, void* context) {
  const int code = ((int*)info)[2];
  unsigned int* registers = (unsigned int*)((char*)context + 20);
  if (registers[12] != 0xffffffffu) return;
  switch (signal) {
    case kSigSegv:
    case kSigBus:
      /* SEGV_MAPERR and SEGV_ACCERR come from a page fault; the rest from a
       * general protection fault. */
      registers[12] = (code == 1 || code == 2) ? 14 : 13;
      break;
    case kSigIll:
      registers[12] = 6;
      break;
    case kSigFpe:
      /* FPE_INTDIV, FPE_INTOVF, else the x87 unit. */
      registers[12] = code == 1 ? 0 : code == 2 ? 4 : 16;
      break;
    case kSigTrap:
      /* int3 is sent by the kernel itself; the rest are single steps. */
      registers[12] = code == 0x80 ? 3 : 1;
      break;
  }
}

static void throughFix(int signal, void* info, void* context) {
  fillInTrapNumber(signal, info, context);
  wineHandlers[signal](signal, info, context);
}

static int isFaultSignal(int signal) {
  return signal == kSigSegv || signal == kSigBus || signal == kSigIll || signal == kSigFpe ||
         signal == kSigTrap;
}

int sigaction(int signal, const struct SignalAction* action, struct SignalAction* old) {
  if (!realSigaction) realSigaction = (SigactionFunction)dlsym(RTLD_NEXT_, "sigaction");
  if (signal <= 0 || signal >= kWrappedSignals || !isFaultSignal(signal)) {
    return realSigaction(signal, action, old);
  }
  void (*previous)(int, void*, void*) = wineHandlers[signal];
  int result;
  if (action && (action->flags & kSaSigInfo) && action->handler != throughFix &&
      (unsigned long)action->handler > 1) {
    struct SignalAction wrapped = *action;
    wineHandlers[signal] = action->handler;
    wrapped.handler = throughFix;
    result = realSigaction(signal, &wrapped, old);
  } else {
    result = realSigaction(signal, action, old);
  }
  /* The caller is given back its own handler, not the wrapper. */
  if (old && old->handler == throughFix && previous) old->handler = previous;
  return result;
}
