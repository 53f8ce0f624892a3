// Images the page stores in the shell, made of RGBA pixels (plugin:image|…).
import { Resource, invoke } from './core.js'

/** An image of RGBA pixels (4 bytes per pixel, row by row) stored in the shell. */
export class RgbaImage extends Resource {
  /**
   * Stores an image. `rgba` is best a Uint8Array: it travels as its bytes'
   * numbers without a copy into an Array first.
   */
  static async create(rgba, width, height) {
    const bytes = rgba instanceof Uint8Array || Array.isArray(rgba) ? rgba : new Uint8Array(rgba)
    return new RgbaImage(await invoke('plugin:image|new', { rgba: bytes, width, height }))
  }

  /** The image stored under an id the page got earlier. */
  static fromRid(rid) {
    return new RgbaImage(rid)
  }

  /** The pixels. */
  async rgba() {
    const values = await invoke('plugin:image|rgba', { rid: this.rid })
    return values instanceof ArrayBuffer ? new Uint8Array(values) : Uint8Array.from(values)
  }

  /** `{ width, height }`. */
  size() {
    return invoke('plugin:image|size', { rid: this.rid })
  }

  /** The image as an image argument (menu icons). */
  toJSON() {
    return this.rid
  }
}
