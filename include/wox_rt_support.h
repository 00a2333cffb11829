/* Support functions of libwox_rt: memory, threading control, versions,
 * reproducibility modes, timers, callbacks. Each passes its call to the
 * back-end routine of the same operation. */
#ifndef WOX_RT_SUPPORT_H
#define WOX_RT_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Memory
 *
 * WOX_Set_Memory_Limit(type, limit): with WOX_MEM_BACKEND_BLOCKS, the
 * blocks of WOX_malloc, WOX_calloc, WOX_realloc and the FFTW3 allocation
 * functions may hold at most `limit` bytes at once (SIZE_MAX: no limit);
 * an allocation beyond it returns NULL. It returns WOX_MEM_LIMIT_SET, or
 * WOX_MEM_LIMIT_REFUSED (nothing changes) for a limit below the bytes held
 * now or another memory type: this stack has no high-bandwidth memory.
 * WOX_Disable_Fast_MM returns WOX_FAST_MM_DISABLED: the back end keeps no
 * pool of released blocks. WOX_Free_Buffers and WOX_Finalize give back
 * what the back end holds beyond the live blocks and leave it usable;
 * the back end holds nothing per thread for WOX_Thread_Free_Buffers. */
#define WOX_MEM_BACKEND_BLOCKS 0
#define WOX_MEM_HIGH_BANDWIDTH 1
#define WOX_MEM_LIMIT_SET 1
#define WOX_MEM_LIMIT_REFUSED 0
#define WOX_FAST_MM_DISABLED 1

void* WOX_malloc(size_t size, int alignment);
void* WOX_calloc(size_t count, size_t size, int alignment);
void* WOX_realloc(void* pointer, size_t size);
void WOX_free(void* pointer);
void WOX_Free_Buffers(void);
void WOX_Thread_Free_Buffers(void);
int WOX_Disable_Fast_MM(void);
int64_t WOX_Mem_Stat(int* allocated_buffers);
int64_t WOX_Peak_Mem_Usage(int mode);
int WOX_Set_Memory_Limit(int type, size_t limit);

/* Threading control
 *
 * The domains of WOX_Domain_Get_Max_Threads and WOX_Domain_Set_Num_Threads:
 * BLAS is BLAS and LAPACK, whose provider (OpenBLAS, BLIS) takes the count;
 * FFT is the threads FFTW3 gives the plans made afterwards; vector math
 * splits a long vector across at most its count of threads (without a count
 * set, the first of OMP_NUM_THREADS, else the processors the process may run
 * on); no sparse direct solver is served (0). WOX_Set_Num_Threads(n) is the count of WOX_DOMAIN_ALL: that
 * of every domain without a count of its own. A domain's count of 0 removes
 * it. A count below 1 for all domains changes nothing. Settings reach a
 * provider at once, or as it opens; under the sequential threading layer
 * every provider computes on one thread whatever is asked.
 * WOX_Domain_Get_Max_Threads(WOX_DOMAIN_ALL) equals WOX_Get_Max_Threads():
 * the threads the BLAS and LAPACK provider computes with. Every count asked
 * for is held to the processors the process may run on, and no count
 * reported is larger.
 *
 * WOX_Set_Num_Threads_Local returns the calling thread's previous own
 * count, or WOX_THREADS_LOCAL_NOT_HONOURED: the providers of the open back
 * end keep one count for the whole process, so a count of a thread's own
 * (above 0) is refused and none is ever in force (0 returns 0).
 *
 * WOX_Get_Dynamic returns 1 (the default) or 0, as WOX_Set_Dynamic last
 * set it; WOX_Get_Num_Stripes the count WOX_Set_Num_Stripes last set (0 by
 * default: the library chooses; a negative count changes nothing). The
 * providers take neither. */
#define WOX_DOMAIN_ALL 0
#define WOX_DOMAIN_BLAS 1
#define WOX_DOMAIN_FFT 2
#define WOX_DOMAIN_VML 3
#define WOX_DOMAIN_PARDISO 4
#define WOX_THREADS_LOCAL_NOT_HONOURED (-1)

int WOX_Get_Max_Threads(void);
void WOX_Set_Num_Threads(int threads);
int WOX_Set_Num_Threads_Local(int threads);
int WOX_Domain_Get_Max_Threads(int domain);
void WOX_Domain_Set_Num_Threads(int threads, int domain);
int WOX_Get_Dynamic(void);
void WOX_Set_Dynamic(int dynamic);
int WOX_Get_Num_Stripes(void);
void WOX_Set_Num_Stripes(int stripes);
void WOX_Finalize(void);

/* Versions, instruction sets, reproducibility modes
 *
 * WOX_Get_Version fills a WOX_Version: the release's numbers and texts
 * that stay valid while the back end is loaded.
 *
 * WOX_Enable_Instructions returns WOX_INSTRUCTIONS_ENABLED or
 * WOX_INSTRUCTIONS_NOT_HONOURED: the providers choose their kernels for the
 * processor themselves, and the open back end cannot restrict them, so
 * every request is refused.
 *
 * Reproducibility: WOX_CBWR_Set(setting) takes WOX_CBWR_OFF (no promise of
 * reproducible results, the default); every branch setting, with or
 * without WOX_CBWR_STRICT, returns WOX_CBWR_ERR_UNSUPPORTED: the providers
 * give no such promise. Another value returns
 * WOX_CBWR_ERR_INVALID_SETTING. WOX_CBWR_Get(WOX_CBWR_BRANCH) returns the
 * branch in force, WOX_CBWR_Get(WOX_CBWR_ALL) the whole setting, another
 * option WOX_CBWR_ERR_INVALID_OPTION. WOX_CBWR_Get_Auto_Branch returns
 * WOX_CBWR_OFF: WOX_CBWR_AUTO would find no reproducible branch. */
typedef struct WOX_Version {
    int major_version;
    int minor_version;
    int update_version;
    const char* product_status; /* "open back end" */
    const char* build;          /* the providers computing for the interface layer's integers, and FFTW3 */
    const char* processor;      /* the processor's name as it reports it */
    const char* platform;       /* "Linux x86-64" */
} WOX_Version;

#define WOX_ENABLE_SSE4_2 1
#define WOX_ENABLE_AVX 2
#define WOX_ENABLE_AVX2 3
#define WOX_ENABLE_AVX512 4
#define WOX_INSTRUCTIONS_ENABLED 1
#define WOX_INSTRUCTIONS_NOT_HONOURED 0

#define WOX_CBWR_BRANCH 1
#define WOX_CBWR_ALL (-1)
#define WOX_CBWR_OFF 0
#define WOX_CBWR_AUTO 1
#define WOX_CBWR_COMPATIBLE 2
#define WOX_CBWR_SSE4_2 3
#define WOX_CBWR_AVX 4
#define WOX_CBWR_AVX2 5
#define WOX_CBWR_AVX512 6
#define WOX_CBWR_STRICT 0x100
#define WOX_CBWR_SUCCESS 0
#define WOX_CBWR_ERR_INVALID_SETTING (-1)
#define WOX_CBWR_ERR_INVALID_OPTION (-2)
#define WOX_CBWR_ERR_UNSUPPORTED (-3)

void WOX_Get_Version(WOX_Version* version);
void WOX_Get_Version_String(char* buffer, int length);
int WOX_Enable_Instructions(int instructions);
int WOX_CBWR_Get(int option);
int WOX_CBWR_Set(int setting);
int WOX_CBWR_Get_Auto_Branch(void);

/* Timers and clocks */
double dsecnd_(void);
float second_(void);
void WOX_Get_Cpu_Clocks(uint64_t* clocks);
double WOX_Get_Cpu_Frequency(void);
double WOX_Get_Max_Cpu_Frequency(void);
double WOX_Get_Clocks_Frequency(void);

/* Verbose mode, environment mode, MPI
 *
 * WOX_Verbose(mode) returns the previous mode for a mode it takes
 * (WOX_VERBOSE_OFF), WOX_VERBOSE_NOT_HONOURED for WOX_VERBOSE_ON (the
 * back end's routines are the providers' own, reached without a step that
 * could report each call) and WOX_VERBOSE_INVALID for any other mode;
 * nothing changes then. WOX_Verbose_Output_File returns
 * WOX_VERBOSE_NOT_HONOURED: there is no verbose output to send anywhere.
 * wox_serv_iface_print_verbose_info prints nothing while verbose mode is
 * off, which it always is.
 *
 * WOX_Set_Env_Mode(WOX_ENV_MODE_IGNORE) makes the library ignore environment
 * variables but the few it needs to find its parts; WOX_ENV_MODE_QUERY
 * changes nothing. Both return the mode in force: WOX_ENV_MODE_READ or
 * WOX_ENV_MODE_IGNORE. Another mode returns WOX_ENV_MODE_INVALID.
 *
 * WOX_Set_mpi returns WOX_MPI_NOT_SERVED: the open back end serves no
 * cluster routines. wox_serv_get_mpi_wrappers returns NULL for the same
 * reason. */
#define WOX_VERBOSE_OFF 0
#define WOX_VERBOSE_ON 1
#define WOX_VERBOSE_INVALID (-1)
#define WOX_VERBOSE_NOT_HONOURED (-2)
#define WOX_ENV_MODE_QUERY 0
#define WOX_ENV_MODE_READ 0
#define WOX_ENV_MODE_IGNORE 1
#define WOX_ENV_MODE_INVALID (-1)
#define WOX_MPI_NOT_SERVED (-1)

int WOX_Verbose(int mode);
int WOX_Verbose_Output_File(const char* file);
int WOX_Set_Env_Mode(int mode);
int WOX_Set_mpi(int vendor, const char* custom_library_name);
void* wox_serv_get_mpi_wrappers(void);
void wox_serv_iface_print_verbose_info(int mode, const char* text, double time);

#ifdef __cplusplus
}
#endif

#endif
