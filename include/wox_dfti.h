/* DFTI C interface and cluster DFT interface of libwox_rt. Every entry passes
 * its call to the back end's routine of the same operation; the entries with
 * a variable argument list decode it first and may answer with a status of
 * their own (2 invalid configuration, 3 inconsistent configuration, 5 bad
 * descriptor, 7 internal error). */
#ifndef WOX_DFTI_H
#define WOX_DFTI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef WOX_API
#define WOX_API __attribute__((visibility("default")))
#endif

/* A descriptor of the back end; opaque. */
typedef struct wox_dfti_descriptor* dfti_descriptor_handle;

/* Status of the creation, set, get, compute, commit, copy and free entries:
 * 0 is success. */
typedef int64_t dfti_status;

enum {
    WOX_DFTI_INVALID_CONFIGURATION = 2,
    WOX_DFTI_INCONSISTENT_CONFIGURATION = 3,
    WOX_DFTI_BAD_DESCRIPTOR = 5,
    WOX_DFTI_INTERNAL_ERROR = 7
};

/* Creation: the last argument is the length when the dimension is 1, else
 * the address of the array of lengths. */
WOX_API dfti_status DftiCreateDescriptor(dfti_descriptor_handle* handle, int precision, int domain,
                                         int64_t dimension, ...);
WOX_API dfti_status DftiCreateDescriptor_d_1d(dfti_descriptor_handle* handle, int domain, ...);
WOX_API dfti_status DftiCreateDescriptor_s_1d(dfti_descriptor_handle* handle, int domain, ...);
WOX_API dfti_status DftiCreateDescriptor_d_md(dfti_descriptor_handle* handle, int domain,
                                              int64_t dimension, ...);
WOX_API dfti_status DftiCreateDescriptor_s_md(dfti_descriptor_handle* handle, int domain,
                                              int64_t dimension, ...);

/* Configuration: one value of the parameter's kind (set) or the address that
 * receives it (get). */
WOX_API dfti_status DftiSetValue(dfti_descriptor_handle handle, int parameter, ...);
WOX_API dfti_status DftiGetValue(dfti_descriptor_handle handle, int parameter, ...);

WOX_API dfti_status DftiCommitDescriptor(dfti_descriptor_handle handle);
WOX_API dfti_status DftiCopyDescriptor(dfti_descriptor_handle original, dfti_descriptor_handle* copy);
WOX_API dfti_status DftiFreeDescriptor(dfti_descriptor_handle* handle);

/* Transforms: the descriptor tells how many data addresses follow. */
WOX_API dfti_status DftiComputeForward(dfti_descriptor_handle handle, void* x, ...);
WOX_API dfti_status DftiComputeBackward(dfti_descriptor_handle handle, void* x, ...);

WOX_API int64_t DftiErrorClass(dfti_status status, int64_t error_class);
WOX_API char* DftiErrorMessage(dfti_status status);

/* OpenMP-offload forms: the offload argument comes last. */
WOX_API dfti_status wox_DftiCommitDescriptor_omp_offload(dfti_descriptor_handle handle, void* offload);
WOX_API dfti_status wox_DftiComputeForward_omp_offload(dfti_descriptor_handle handle, void* x, ...);
WOX_API dfti_status wox_DftiComputeBackward_omp_offload(dfti_descriptor_handle handle, void* x, ...);

/* Cluster DFT. The communicator is passed as the 8-byte value the caller
 * holds. */
typedef struct wox_dfti_cluster_descriptor* dfti_cluster_handle;

WOX_API int64_t DftiCreateDescriptorDM(intptr_t communicator, dfti_cluster_handle* handle, int precision,
                                       int domain, int64_t dimension, ...);
WOX_API int64_t DftiCommitDescriptorDM(dfti_cluster_handle handle);
WOX_API int64_t DftiFreeDescriptorDM(dfti_cluster_handle* handle);
WOX_API int64_t DftiComputeForwardDM(dfti_cluster_handle handle, void* in, ...);
WOX_API int64_t DftiComputeBackwardDM(dfti_cluster_handle handle, void* in, ...);
WOX_API int64_t DftiSetValueDM(dfti_cluster_handle handle, int parameter, ...);
WOX_API int64_t DftiGetValueDM(dfti_cluster_handle handle, int parameter, ...);

#ifdef __cplusplus
}
#endif

#endif
