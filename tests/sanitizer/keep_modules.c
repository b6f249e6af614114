/* Preloaded into every process of the sanitizer run: dlclose keeps the library mapped.
   The Vulkan loader unloads the driver (Mesa's lavapipe) when the instance is destroyed;
   the driver's globals then vanish while its allocations live on, and LeakSanitizer,
   which finds roots in mapped globals only, reports them as leaks from an unknown module
   that no suppression can name. Kept mapped, they are reachable, and any leak that
   remains is reported with its module and can be judged. */
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
