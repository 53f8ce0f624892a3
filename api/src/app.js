// Facts about the application (plugin:app|…).
import { invoke } from './core.js'

/** The product name. */
export const name = () => invoke('plugin:app|name')
/** The product version. */
export const version = () => invoke('plugin:app|version')
/** The application identifier. */
export const identifier = () => invoke('plugin:app|identifier')
/** The version of the bridge contract the shell speaks (compare with FRAMEWORK_VERSION). */
export const frameworkVersion = () => invoke('plugin:app|framework_version')
/** How this copy was packaged: "appimage", "deb", "rpm" (others on other systems), or null. */
export const bundleType = () => invoke('plugin:app|bundle_type')
