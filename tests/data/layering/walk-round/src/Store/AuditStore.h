/*
 * An empty AuditStore class, included by other walk-round fixture headers.
 */
#pragma once

class AuditStore {};
