// The channel and web-tool catalogues tell the credential store's secret rule
// which of their fields are of type "password".
import { setCatalogueFieldTypeLookup } from '../store/secrets.js';
import { CHANNEL_CATALOGUE } from './channels.js';
import { TOOL_CATALOGUE } from './webTools.js';

const FAMILIES = { channel_provider: CHANNEL_CATALOGUE, tool_provider: TOOL_CATALOGUE };

export function catalogueFieldType(family, providerId, fieldKey) {
  const entry = FAMILIES[family]?.find((candidate) => candidate.id === providerId);
  return entry?.minimalFields.find((field) => field.key === fieldKey)?.type;
}

setCatalogueFieldTypeLookup(catalogueFieldType);
