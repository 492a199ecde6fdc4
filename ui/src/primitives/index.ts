export { FlipText } from './FlipText';
export { Slider } from './Slider';
export { Switch } from './Switch';
export { Segmented, type SegmentedItem } from './Segmented';
export { Marquee } from './Marquee';
export { SwapText } from './SwapText';
export { HeadsIcon } from './HeadsIcon';
export { ChatServiceGlyph } from './ChatServiceGlyph';
