// Self specs: specs whose words are fed back to the driver as if they had
// been given on the command line (adding switches, or removing them with
// %<), and the configured option defaults that become self specs.
#ifndef ZOR_DRIVER_SELF_SPECS_H
#define ZOR_DRIVER_SELF_SPECS_H

struct opt_handler_set;

struct configured_default_row {
  const char *name;
  const char *spec;
};
extern const configured_default_row configured_default_specs[8];

// The built-in self specs applied after the configured defaults, in order.
extern const char *const builtin_self_specs[5];
// The self spec applied before the configured defaults.
extern const char *const defaults_self_spec;

// Applies one self spec.
void spec_apply_self(const char *spec);
// Applies the configured default NAME (only "cpu_64" has a value).
void spec_apply_configured_default(const char *name, const char *spec);
// The start-up series: defaults.spec and default_spec, the configured
// defaults in table order, then the built-in self specs.
void spec_apply_builtin_self_specs();
// Every named spec called "self_spec", in spec-list order.
void spec_apply_named_self_specs();

#endif
