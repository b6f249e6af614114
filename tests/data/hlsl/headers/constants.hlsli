static const float kScale = 2.0;
#define COMMON_ROOT_SIGNATURE "RootConstants(num32BitConstants=2, b0)"
