/*
 * The host's effect plug-in interface, as this plug-in uses it.
 *
 * Plain C so that the simulated host, the plug-in and any C caller share one
 * description of the records. Every record is passed by address; the callee
 * reads it and owns nothing that it points to. All integers are little-endian
 * and the module is built for x64 only (one calling convention on Windows x64
 * and on Linux x86-64 System V for these signatures).
 */
#ifndef VIDEOLIMITER_HOST_HOSTEFFECTINTERFACE_H
#define VIDEOLIMITER_HOST_HOSTEFFECTINTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes: every command and most callbacks return one. ---------- */
typedef int32_t HostError;
enum {
  kHostErrNone = 0,
  kHostErrNoHandle = 4,          /* allocateHandle gave no memory */
  kHostErrBadInput = 514,        /* a record or an argument the command cannot use */
  kHostErrSuiteUnavailable = 516 /* a suite could not be acquired or released */
};

/* ---- Commands the host sends to EffectMain. ----------------------------- */
enum {
  kCmdGlobalSetup = 1,
  kCmdGlobalShutdown = 3,
  kCmdParameterSetup = 4,
  kCmdRender = 11,
  kCmdParameterUiUpdate = 14
};

/* ---- Bits of OutputRecord.outputFlags. ---------------------------------- */
enum {
  kOutputFlagShowMessage = 0x100 /* the host shows messageText to the user */
};

/* ---- Opaque values the host hands to the plug-in. ------------------------ */

/* Passed back unchanged to most callbacks so the host knows which effect calls. */
typedef struct HostEffectRefOpaque* EffectRef;

/* A handle is the address of a host-owned cell that holds the block's address. */
typedef void** HostHandle;

/* The registered string table: a 64-bit value the host chooses. */
typedef void* StringTableRef;

/* ---- Images. -------------------------------------------------------------- */

/* One image as the host describes it. rowBytes is signed: a negative stride
 * walks upward in memory from the first row. */
typedef struct ImageRecord {
  void* pixels; /* first pixel of the first row */
  int32_t rowBytes;
  int32_t width;
  int32_t height;
} ImageRecord;

/* A rectangle of pixels; right and bottom are exclusive. */
typedef struct HostRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} HostRect;

/* The host's record for one parameter (defined with the parameters). */
struct ParameterDefinition;

/* ---- Utility callbacks. --------------------------------------------------- */
typedef struct UtilityCallbacks {
  /* 1: copies the pixels of srcRect of src into dstRect of dst, unchanged. */
  HostError (*copyRegion)(EffectRef effectRef, const ImageRecord* src, ImageRecord* dst,
                          const HostRect* srcRect, const HostRect* dstRect);
  /* 2: a handle to `size` bytes, or null. */
  HostHandle (*allocateHandle)(uint64_t size);
  /* 3: gives a handle back. */
  void (*freeHandle)(HostHandle handle);
  /* 4 and 5: write a zero-terminated text into a host text buffer. */
  HostError (*printText)(char* buffer, const char* text);
  HostError (*copyText)(char* buffer, const char* text);
} UtilityCallbacks;

/* ---- Suites: named, versioned tables of functions. ----------------------- */
typedef struct SuiteBroker {
  /* 1: writes the suite's address into *suite, or null. */
  HostError (*acquireSuite)(const char* name, int32_t version, const void** suite);
  /* 2: gives the suite back. */
  HostError (*releaseSuite)(const char* name, int32_t version);
} SuiteBroker;

#define kPixelFormatSuiteName "PF Pixel Format Suite"
#define kPixelFormatSuiteVersion 1
#define kGroupParamSuiteName "PF Group Param Suite"
#define kGroupParamSuiteVersion 1
#define kParamUtilsSuiteName "PF Param Utils Suite"
#define kParamUtilsSuiteVersion 2

/* A slot of a suite table that this plug-in never calls. */
typedef void (*UnusedSuiteFunction)(void);

typedef struct PixelFormatSuite1 {
  /* 1 */ HostError (*addSupportedPixelFormat)(EffectRef effectRef, uint32_t code);
  /* 2 */ HostError (*clearSupportedPixelFormats)(EffectRef effectRef);
  /* 3 */ UnusedSuiteFunction reserved3;
  /* 4 */ UnusedSuiteFunction reserved4;
  /* 5 */ HostError (*getPixelFormat)(const ImageRecord* image, uint32_t* code);
} PixelFormatSuite1;

typedef struct GroupParamSuite1 {
  /* 1: the host's group bookkeeping for the parameters defined so far. */
  HostError (*defineGroup)(EffectRef effectRef, int32_t position, int32_t kind);
} GroupParamSuite1;

typedef struct ParamUtilsSuite2 {
  /* 1: applies a changed definition (presentation only) of parameter `index`. */
  HostError (*updateParameterUi)(EffectRef effectRef, int32_t index,
                                 const struct ParameterDefinition* definition);
} ParamUtilsSuite2;

/* ---- The records of a command. ------------------------------------------- */
typedef struct InputRecord {
  HostError (*addParameter)(EffectRef effectRef, int32_t position,
                            const struct ParameterDefinition* definition);
  /* On the call *slot holds the address of the table's descriptor; after a
   * successful call it holds the table's handle. */
  HostError (*registerStrings)(StringTableRef* slot, int32_t magic);
  const char* (*lookupString)(StringTableRef table, int32_t index, int32_t reserved1,
                              int32_t reserved2);
  HostError (*releaseStrings)(StringTableRef* slot);
  const UtilityCallbacks* utilities;
  EffectRef effectRef;
  HostHandle globalHandle;
  const SuiteBroker* suiteBroker; /* may be null */
} InputRecord;

enum { kMessageTextBytes = 256 };

typedef struct OutputRecord {
  /* The effect's version word: major from bit 16 up, minor in bits 8-15,
   * bug fix in bits 0-7 (0x80002 is 8.0.2). */
  int32_t version;
  HostHandle globalHandle;
  int32_t parameterCount;
  uint32_t outputFlags;
  char messageText[kMessageTextBytes];
} OutputRecord;

/* ---- The entry point every effect module exports by name. ---------------- */
typedef HostError (*EffectMainFunction)(int32_t command, InputRecord* input, OutputRecord* output,
                                        struct ParameterDefinition** parameters,
                                        ImageRecord* outputImage);

#define kEffectMainSymbolName "EffectMain"

#ifdef __cplusplus
} /* extern "C" */

/* The host lays these out the same way on Windows x64 and on Linux x86-64. */
static_assert(sizeof(void*) == 8, "the host interface is 64-bit only");
static_assert(offsetof(ImageRecord, rowBytes) == 8 && offsetof(ImageRecord, width) == 12 &&
              offsetof(ImageRecord, height) == 16 && sizeof(ImageRecord) == 24);
static_assert(offsetof(HostRect, top) == 4 && offsetof(HostRect, right) == 8 &&
              offsetof(HostRect, bottom) == 12 && sizeof(HostRect) == 16);
static_assert(offsetof(UtilityCallbacks, allocateHandle) == 8 &&
              offsetof(UtilityCallbacks, freeHandle) == 16 &&
              offsetof(UtilityCallbacks, printText) == 24 &&
              offsetof(UtilityCallbacks, copyText) == 32);
static_assert(offsetof(PixelFormatSuite1, getPixelFormat) == 32);
static_assert(offsetof(InputRecord, registerStrings) == 8 &&
              offsetof(InputRecord, lookupString) == 16 &&
              offsetof(InputRecord, releaseStrings) == 24 &&
              offsetof(InputRecord, utilities) == 32 && offsetof(InputRecord, effectRef) == 40 &&
              offsetof(InputRecord, globalHandle) == 48 &&
              offsetof(InputRecord, suiteBroker) == 56);
static_assert(offsetof(OutputRecord, globalHandle) == 8 &&
              offsetof(OutputRecord, parameterCount) == 16 &&
              offsetof(OutputRecord, outputFlags) == 20 &&
              offsetof(OutputRecord, messageText) == 24);
#endif

#endif /* VIDEOLIMITER_HOST_HOSTEFFECTINTERFACE_H */
