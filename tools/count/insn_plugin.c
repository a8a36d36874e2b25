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

extern size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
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

static void onTranslate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &executed,
                                           qemu_plugin_tb_n_insns(tb));
}

static void onExit(qemu_plugin_id_t id, void *userdata) {
  (void)id;
  (void)userdata;
  FILE *f = outPath[0] ? fopen(outPath, "w") : NULL;
  fprintf(f ? f : stderr, "%" PRIu64 "\n", executed);
  if (f) fclose(f);
}

EXPORTED int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                 char **argv) {
  (void)info;
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], "out=", 4) == 0) {
      snprintf(outPath, sizeof outPath, "%s", argv[i] + 4);
    } else {
      fprintf(stderr, "insn plugin: unknown argument %s\n", argv[i]);
      return -1;
    }
  }
  qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslate);
  qemu_plugin_register_atexit_cb(id, onExit, NULL);
  return 0;
}
