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

/* Memory */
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

/* Threading control */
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

/* Versions, instruction sets, reproducibility modes */
void WOX_Get_Version(void* version);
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

/* Verbose mode, environment mode, MPI */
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
