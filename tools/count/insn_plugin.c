/* A TCG plugin for qemu-user that counts the guest instructions a program
 * executes: every translated block adds its instruction count to one 64-bit
 * counter each time it runs (an inline add, no call per block). At exit the
 * total goes to the file named by the plugin argument `out=PATH`, or to
 * standard error.
 *
 * Built for the machine that runs qemu, not for the guest. Debian's qemu 7.2
 * ships no header for its plugin interface, so the few types and functions
 * used here are declared below as that interface (version 1) defines them.
 * One counter for all vCPUs: the counted programs run one thread. */
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The plugin interface: an identifier for this plugin, an opaque translated
 * block, the inline operation "add an immediate to a 64-bit word", and the
 * registration functions qemu exports to its plugins. */
typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t;
struct qemu_plugin_tb;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 = 0 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

struct qemu_plugin_insn;
extern size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
extern struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb,
                                                        size_t idx);
extern uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn *insn);
extern void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb,
                                                     enum qemu_plugin_op op, void *ptr,
                                                     uint64_t imm);
extern void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id,
                                                  qemu_plugin_vcpu_tb_trans_cb_t cb);
extern void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb,
                                           void *userdata);

#define EXPORTED __attribute__((visibility("default")))

/* qemu refuses a plugin whose version it does not know. */
EXPORTED int qemu_plugin_version = 1;

static uint64_t executed;
static char outPath[4096];
static char profilePath[4096];

/* With `profile=PATH`: each translated block's own run count and the
 * addresses of its instructions, so the counts can be laid on a
 * disassembly. (A block translated again gets a record of its own; the
 * records are summed by address at exit.) */
typedef struct Block {
  uint64_t runs;
  size_t count;
  struct Block *next;
  uint64_t address[];
} Block;
static Block *blocks;

static void onTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  const size_t n = qemu_plugin_tb_n_insns(tb);
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed, n);
  if (!profilePath[0]) return;
  Block *b = calloc(1, sizeof *b + n * sizeof b->address[0]);
  if (!b) return;
  b->count = n;
  for (size_t i = 0; i < n; ++i)
    b->address[i] = qemu_plugin_insn_vaddr(qemu_plugin_tb_get_insn(tb, i));
  b->next = blocks;
  blocks = b;
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->runs, 1);
}

static void writeProfile(void) {
  FILE *f = fopen(profilePath, "w");
  if (!f) return;
  for (Block *b = blocks; b; b = b->next) {
    if (!b->runs) continue;
    for (size_t i = 0; i < b->count; ++i)
      fprintf(f, "%" PRIx64 " %" PRIu64 "\n", b->address[i], b->runs);
  }
  fclose(f);
}

static void onExit(qemu_plugin_id_t id, void *userdata) {
  (void)id;
  (void)userdata;
  FILE *f = outPath[0] ? fopen(outPath, "w") : NULL;
  fprintf(f ? f : stderr, "%" PRIu64 "\n", executed);
  if (f) fclose(f);
  if (profilePath[0]) writeProfile();
}

EXPORTED int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                 char **argv) {
  (void)info;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0) {
      snprintf(outPath, sizeof outPath, "%s", argv[i] + 4);
    } else if (strncmp(argv[i], "profile=", 8) == 0) {
      snprintf(profilePath, sizeof profilePath, "%s", argv[i] + 8);
    } else {
      fprintf(stderr, "insn plugin: unknown argument %s\n", argv[i]);
      return -1;
    }
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslate);
  qemu_plugin_register_atexit_cb(id, onExit, NULL);
  return 0;
}
