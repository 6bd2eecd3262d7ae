/* Reset code and vector table of the Cortex-M device programs: switches the
 * floating-point unit on, copies .data from flash, clears .bss, opens the
 * semihosting streams and runs main, whose status goes back to the host
 * through exit. A fault ends the program with status 125 instead of
 * hanging the emulator. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern uint32_t __data_load__, __data_start__, __data_end__, __bss_start__, __bss_end__;
extern uint32_t __stack_top__;

int main(void);
void initialise_monitor_handles(void);
void __libc_init_array(void);
void jnode_device_reset(void);

/* __libc_init_array calls these around the constructors; nothing else is
 * needed before them here. */
void _init(void) {}
void _fini(void) {}

void jnode_device_reset(void) {
  /* CPACR: full access to coprocessors 10 and 11 (the FPU). */
  *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20;
  __asm volatile("dsb\n\tisb" ::: "memory");
  memcpy(&__data_start__, &__data_load__,
         (size_t)((char*)&__data_end__ - (char*)&__data_start__));
  memset(&__bss_start__, 0, (size_t)((char*)&__bss_end__ - (char*)&__bss_start__));
  initialise_monitor_handles();
  __libc_init_array();
  exit(main());
}

static void jnode_device_fault(void) { _Exit(125); }

/* The initial stack pointer, then reset, NMI and the faults up to SysTick. */
typedef void (*jnode_device_handler)(void);
struct jnode_device_vector_table {
  uint32_t* stack;
  jnode_device_handler handler[15];
};
__attribute__((section(".vectors"), used)) static const struct jnode_device_vector_table
    jnode_device_vectors = {&__stack_top__,
                            {jnode_device_reset, jnode_device_fault, jnode_device_fault,
                             jnode_device_fault, jnode_device_fault, jnode_device_fault, 0, 0, 0,
                             0, jnode_device_fault, jnode_device_fault, 0, jnode_device_fault,
                             jnode_device_fault}};
